import { render } from "@testing-library/react";
import { describe, expect, it } from "vitest";
import { rawIconSet } from "./iconSet";
import { ChevronDownIcon, Icon, iconSet, PlusIcon, prepareIconSvg } from "./icons";

const SET_NAMES = [
  "Activity",
  "Arrow left SM",
  "Arrow right SM",
  "Calendar",
  "Cards",
  "Chat",
  "Close remove",
  "Cloud upload",
  "Delete",
  "Download",
  "Edit",
  "Filter",
  "Fire",
  "Grid interface",
  "email",
  "Face ID succes-2",
  "Folder File Image",
  "Graduated",
  "Hide",
  "Home",
  "Image",
  "Live tv",
  "Lock",
  "Logout",
  "Painting palette",
  "Plus 4 ",
  "Refresh-1",
  "Scan image",
  "Search",
  "Send",
  "Setting",
  "Shopping Cart",
  "Shield done",
  "Show",
  "Star",
  "stars",
  "Store",
  "user",
  "users",
  "Video",
  "Wheelchair",
  "Whatsapp",
];

// the markup as the DOM serialises it (self-closing tags come back with end tags)
const dom = (html: string | undefined) => {
  const d = document.createElement("div");
  d.innerHTML = html ?? "";
  return d.innerHTML;
};

describe("prepareIconSvg", () => {
  it.each([
    [
      '<svg width="24" height="24" viewBox="0 0 24 24"><path stroke="black"/></svg>',
      '<svg width="100%" height="100%" viewBox="0 0 24 24"><path stroke="currentColor"/></svg>',
    ],
    [
      "<svg width='24' height='24'><path fill='#000'/></svg>",
      '<svg width="100%" height="100%"><path fill="currentColor"/></svg>',
    ],
    [
      '<svg><rect width="5" height="5" FILL="#000000" stroke="BLACK"/></svg>',
      '<svg width="100%" height="100%"><rect width="5" height="5" FILL="currentColor" stroke="currentColor"/></svg>',
    ],
    [
      '<svg><path style="fill:#000;stroke:black"/></svg>',
      '<svg width="100%" height="100%"><path style="fill:currentColor;stroke:currentColor"/></svg>',
    ],
    [
      '<svg><path fill="#0000ff" stroke="#000a"/></svg>',
      '<svg width="100%" height="100%"><path fill="#0000ff" stroke="#000a"/></svg>',
    ],
  ])("%#", (raw, prepared) => {
    expect(prepareIconSvg(raw)).toBe(prepared);
  });
});

describe("the icon set", () => {
  it("holds the named icons in the set's order, each prepared", () => {
    expect(rawIconSet.map(([n]) => n)).toEqual(SET_NAMES);
    expect([...iconSet.keys()]).toEqual(SET_NAMES);
    for (const doc of iconSet.values()) {
      expect(doc).toMatch(/^<svg width="100%" height="100%" /);
      expect(doc).not.toMatch(/black|#000\b|#000000/i);
      expect(doc).toContain("currentColor");
      // inline style attributes would be refused by the page's content-security policy
      expect(doc).not.toMatch(/\sstyle=/);
    }
  });

  it("Icon renders a hidden span of the given size; an unknown name renders nothing", () => {
    const { container } = render(
      <div>
        <Icon name="Home" size={18} className="nav__icon" title="Início" />
        <Icon name="Não existe" />
      </div>,
    );
    const spans = container.querySelectorAll("span");
    expect(spans).toHaveLength(1);
    const span = spans[0];
    expect(span.className).toBe("svg-icon nav__icon");
    expect(span.getAttribute("aria-hidden")).toBe("true");
    expect(span.getAttribute("title")).toBe("Início");
    expect(span.style.width).toBe("18px");
    expect(span.style.height).toBe("18px");
    expect(span.innerHTML).toBe(dom(iconSet.get("Home")));
  });

  it("components use their set entry with size 20 by default", () => {
    const { container } = render(<PlusIcon />);
    const span = container.querySelector("span")!;
    expect(span.style.width).toBe("20px");
    expect(span.innerHTML).toBe(dom(iconSet.get("Plus 4 ")));
  });

  it("ChevronDownIcon turns the right arrow and keeps the given style", () => {
    const { container } = render(<ChevronDownIcon style={{ opacity: 0.5 }} />);
    const span = container.querySelector("span")!;
    expect(span.innerHTML).toBe(dom(iconSet.get("Arrow right SM")));
    expect(span.style.transform).toBe("rotate(90deg)");
    expect(span.style.opacity).toBe("0.5");
  });
});
