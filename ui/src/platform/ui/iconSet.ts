// The named icon set: line icons on a 24-unit box, drawn in black. The icon module prepares
// them once (black becomes currentColor, the svg fills its box) before they are shown.

const svg = (body: string) =>
  `<svg xmlns="http://www.w3.org/2000/svg" width="24" height="24" viewBox="0 0 24 24" fill="none" stroke="black" stroke-width="1.5" stroke-linecap="round" stroke-linejoin="round">${body}</svg>`;

const dot = (cx: number, cy: number, r = 1) => `<circle cx="${cx}" cy="${cy}" r="${r}" fill="#000" stroke="none"/>`;

export const rawIconSet: ReadonlyArray<readonly [string, string]> = [
  ["Activity", svg(`<polyline points="3 12 7 12 10 5 14 19 17 12 21 12"/>`)],
  ["Arrow left SM", svg(`<path d="M14 7l-5 5 5 5"/>`)],
  ["Arrow right SM", svg(`<path d="M10 7l5 5-5 5"/>`)],
  [
    "Calendar",
    svg(
      `<rect x="3" y="5" width="18" height="16" rx="2.5"/><path d="M3 10h18M8 3v4M16 3v4"/>${dot(8, 14)}${dot(12, 14)}${dot(16, 14)}${dot(8, 17.5)}${dot(12, 17.5)}`,
    ),
  ],
  ["Cards", svg(`<rect x="3" y="7" width="14" height="13" rx="2"/><path d="M7 4h11a3 3 0 0 1 3 3v9"/>`)],
  ["Chat", svg(`<path d="M20 14a2 2 0 0 1-2 2H9l-5 4V6a2 2 0 0 1 2-2h12a2 2 0 0 1 2 2z"/><path d="M8 9h8M8 12h5"/>`)],
  ["Close remove", svg(`<path d="M6 6l12 12M18 6L6 18"/>`)],
  [
    "Cloud upload",
    svg(
      `<path d="M7 18a4.5 4.5 0 0 1-.6-8.96A6 6 0 0 1 17.7 8.6 4.5 4.5 0 0 1 17 18"/><path d="M12 21v-8M9 15.5l3-3 3 3"/>`,
    ),
  ],
  [
    "Delete",
    svg(
      `<path d="M4 7h16M10 11v6M14 11v6"/><path d="M6 7l1 12a2 2 0 0 0 2 2h6a2 2 0 0 0 2-2l1-12"/><path d="M9 7V4.5A1.5 1.5 0 0 1 10.5 3h3A1.5 1.5 0 0 1 15 4.5V7"/>`,
    ),
  ],
  ["Download", svg(`<path d="M12 4v11M7 10l5 5 5-5M5 20h14"/>`)],
  ["Edit", svg(`<path d="M4 20h4L19 9a2.83 2.83 0 0 0-4-4L4 16v4z"/><path d="M13.5 6.5l4 4"/>`)],
  ["Filter", svg(`<path d="M4 5h16l-6 7.5V19l-4 2v-8.5L4 5z"/>`)],
  [
    "Fire",
    svg(
      `<path d="M12 21c3.87 0 7-2.9 7-6.8 0-3.2-2-5.7-4.2-7.7.1 2-1 3.4-2.3 3.9C12.8 7 11 4.6 9 3c.2 3-1.4 4.9-2.8 6.7C5.5 10.8 5 12.3 5 14.2 5 18.1 8.13 21 12 21z"/><path d="M10 17.5a2.2 2.2 0 0 0 4 0c0-1.2-.8-2-2-3-1.2 1-2 1.8-2 3z"/>`,
    ),
  ],
  [
    "Grid interface",
    svg(
      `<rect x="4" y="4" width="6.5" height="6.5" rx="1.5"/><rect x="13.5" y="4" width="6.5" height="6.5" rx="1.5"/><rect x="4" y="13.5" width="6.5" height="6.5" rx="1.5"/><rect x="13.5" y="13.5" width="6.5" height="6.5" rx="1.5"/>`,
    ),
  ],
  ["email", svg(`<rect x="3" y="5" width="18" height="14" rx="2.5"/><path d="M4 7l8 6 8-6"/>`)],
  [
    "Face ID succes-2",
    svg(
      `<path d="M3 8V6a3 3 0 0 1 3-3h2M16 3h2a3 3 0 0 1 3 3v2M21 16v2a3 3 0 0 1-3 3h-2M8 21H6a3 3 0 0 1-3-3v-2"/><path d="M9 9v1.5M15 9v1.5M12 9v3.5h-1M9.5 15.5a3.5 3.5 0 0 0 5 0"/>`,
    ),
  ],
  [
    "Folder File Image",
    svg(
      `<path d="M3 7a2 2 0 0 1 2-2h4l2 2h8a2 2 0 0 1 2 2v9a2 2 0 0 1-2 2H5a2 2 0 0 1-2-2V7z"/><path d="M7 17l3.5-3.5 2.5 2.5 1.5-1.5 2.5 2.5"/>${dot(15, 11)}`,
    ),
  ],
  ["Graduated", svg(`<path d="M2 9l10-5 10 5-10 5L2 9z"/><path d="M6 11v5c0 1.5 2.7 3 6 3s6-1.5 6-3v-5M22 9v5"/>`)],
  [
    "Hide",
    svg(
      `<path d="M3 3l18 18"/><path d="M10.6 5.1A9.8 9.8 0 0 1 12 5c5 0 8.5 4 9.5 7-.4 1.1-1.1 2.4-2.2 3.6M6.6 6.6C4.6 7.9 3.2 9.9 2.5 12c1 3 4.5 7 9.5 7 1.8 0 3.4-.5 4.8-1.3"/><path d="M9.9 9.9a3 3 0 0 0 4.2 4.2"/>`,
    ),
  ],
  ["Home", svg(`<path d="M3 11l9-7 9 7"/><path d="M5 9.5V19a2 2 0 0 0 2 2h3v-6h4v6h3a2 2 0 0 0 2-2V9.5"/>`)],
  [
    "Image",
    svg(
      `<rect x="3" y="3" width="18" height="18" rx="3"/><circle cx="8.5" cy="8.5" r="1.5"/><path d="M21 15l-5-5L5 21"/>`,
    ),
  ],
  ["Live tv", svg(`<rect x="3" y="7" width="18" height="13" rx="2.5"/><path d="M8 3l4 4 4-4"/>${dot(12, 13.5, 2)}`)],
  ["Lock", svg(`<rect x="5" y="11" width="14" height="10" rx="2.5"/><path d="M8 11V7a4 4 0 0 1 8 0v4M12 15v2"/>`)],
  ["Logout", svg(`<path d="M9 20H6a2 2 0 0 1-2-2V6a2 2 0 0 1 2-2h3"/><path d="M16 17l5-5-5-5M21 12H9"/>`)],
  [
    "Painting palette",
    svg(
      `<path d="M12 3a9 9 0 1 0 0 18c1.1 0 1.8-.8 1.8-1.8 0-.5-.2-.9-.5-1.2-.3-.3-.5-.8-.5-1.2 0-1 .8-1.8 1.8-1.8H17a4 4 0 0 0 4-4c0-4.4-4-8-9-8z"/>${dot(7.5, 11.5)}${dot(9.5, 7.5)}${dot(14.5, 7.5)}`,
    ),
  ],
  ["Plus 4 ", svg(`<rect x="3" y="3" width="18" height="18" rx="4"/><path d="M12 8v8M8 12h8"/>`)],
  [
    "Refresh-1",
    svg(`<path d="M20 11a8 8 0 0 0-14.6-4.5L4 8M4 4v4h4"/><path d="M4 13a8 8 0 0 0 14.6 4.5L20 16M20 20v-4h-4"/>`),
  ],
  [
    "Scan image",
    svg(
      `<path d="M3 8V6a3 3 0 0 1 3-3h2M16 3h2a3 3 0 0 1 3 3v2M21 16v2a3 3 0 0 1-3 3h-2M8 21H6a3 3 0 0 1-3-3v-2"/><path d="M7 16l3-3 2 2 2-2 3 3"/>${dot(9.5, 9)}`,
    ),
  ],
  ["Search", svg(`<circle cx="11" cy="11" r="7"/><path d="M20 20l-4-4"/>`)],
  ["Send", svg(`<path d="M21 3L10 14"/><path d="M21 3l-6.5 18-4.5-7-7-4.5L21 3z"/>`)],
  [
    "Setting",
    svg(
      `<circle cx="12" cy="12" r="3"/><path d="M12 2.8l1.6 2.3 2.7-.7.7 2.7 2.6 1.1-.9 2.6 1.7 2.2-1.7 2.2.9 2.6-2.6 1.1-.7 2.7-2.7-.7L12 21.2l-1.6-2.3-2.7.7-.7-2.7-2.6-1.1.9-2.6L3.6 12l1.7-2.2-.9-2.6 2.6-1.1.7-2.7 2.7.7L12 2.8z"/>`,
    ),
  ],
  [
    "Shopping Cart",
    svg(
      `<path d="M3 4h2.2l2.3 11h10.2l2-8H6.3"/><circle cx="9" cy="19.5" r="1.5"/><circle cx="17" cy="19.5" r="1.5"/>`,
    ),
  ],
  ["Shield done", svg(`<path d="M12 3l7 3v5.5c0 4.4-3 8.2-7 9.5-4-1.3-7-5.1-7-9.5V6l7-3z"/><path d="M9 12l2 2 4-4"/>`)],
  [
    "Show",
    svg(`<path d="M2.5 12C3.5 9 7 5 12 5s8.5 4 9.5 7c-1 3-4.5 7-9.5 7s-8.5-4-9.5-7z"/><circle cx="12" cy="12" r="3"/>`),
  ],
  ["Star", svg(`<path d="M12 3.5l2.6 5.3 5.9.9-4.25 4.1 1 5.8L12 16.9l-5.25 2.7 1-5.8L3.5 9.7l5.9-.9L12 3.5z"/>`)],
  [
    "stars",
    svg(
      `<path d="M10 4l1.6 4.4L16 10l-4.4 1.6L10 16l-1.6-4.4L4 10l4.4-1.6L10 4z"/><path d="M18 14l.8 2.2L21 17l-2.2.8L18 20l-.8-2.2L15 17l2.2-.8L18 14z"/>`,
    ),
  ],
  [
    "Store",
    svg(
      `<path d="M4 9l1.5-5h13L20 9"/><path d="M4 9a2.67 2.67 0 0 0 5.33 0 2.67 2.67 0 0 0 5.34 0A2.67 2.67 0 0 0 20 9"/><path d="M5 11v9h14v-9M10 20v-5h4v5"/>`,
    ),
  ],
  ["user", svg(`<circle cx="12" cy="8" r="4"/><path d="M4 20.5c.8-3.6 4-6 8-6s7.2 2.4 8 6"/>`)],
  [
    "users",
    svg(
      `<circle cx="9" cy="8" r="3.5"/><path d="M2.5 20c.7-3.3 3.3-5.5 6.5-5.5s5.8 2.2 6.5 5.5M16 4.6a3.5 3.5 0 0 1 0 6.8M18 14.8c1.9.7 3.1 2.6 3.5 5.2"/>`,
    ),
  ],
  ["Video", svg(`<rect x="3" y="6" width="13" height="12" rx="2.5"/><path d="M16 10.5l5-3v9l-5-3"/>`)],
  [
    "Wheelchair",
    svg(`<circle cx="11" cy="4" r="1.5"/><path d="M11 7v6h5l2 5h2"/><path d="M8.5 10.6A5.5 5.5 0 1 0 14.8 17"/>`),
  ],
  [
    "Whatsapp",
    svg(
      `<path d="M4 20l1.3-3.9A8 8 0 1 1 8 18.8L4 20z"/><path d="M9 8.5c0 3.6 2.9 6.5 6.5 6.5l1-1.7-2-1-1 .9c-1.2-.5-2.2-1.5-2.7-2.7l.9-1-1-2L9 8.5z"/>`,
    ),
  ],
];
