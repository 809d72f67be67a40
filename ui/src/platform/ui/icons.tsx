// Icons: the named set (prepared once so that every icon takes the text colour and fills its
// box) with its component, and a few own drawings that the set lacks.
import type { CSSProperties, ReactNode, SVGProps } from "react";
import { rawIconSet } from "./iconSet";

const BLACK_PAINT = /\b(stroke|fill)\s*=\s*(["'])\s*(?:black|#000|#000000)\s*\2/gi;
const BLACK_STYLE = /\b(stroke|fill)\s*:\s*(?:black|#000000|#000)\b/gi;
const SVG_OPEN = /<svg\b[^>]*>/i;
const SIZE_ATTR = /\s(?:width|height)\s*=\s*(?:"[^"]*"|'[^']*'|[^\s>]+)/gi;

/** Black paint becomes currentColor; the opening svg tag gets width and height of 100%. */
export function prepareIconSvg(doc: string): string {
  const painted = doc.replace(BLACK_PAINT, '$1="currentColor"').replace(BLACK_STYLE, "$1:currentColor");
  return painted.replace(SVG_OPEN, (open) => {
    const bare = open.replace(SIZE_ATTR, "");
    return bare.replace(/^<svg\b/i, '<svg width="100%" height="100%"');
  });
}

/** The prepared set, in the set's order. */
export const iconSet: ReadonlyMap<string, string> = new Map(
  rawIconSet.map(([name, doc]) => [name, prepareIconSvg(doc)]),
);

export interface IconProps {
  name: string;
  size?: number;
  className?: string;
  style?: CSSProperties;
  title?: string;
}

/** One icon of the set; an unknown name renders nothing. */
export function Icon({ name, size = 20, className, style, title }: IconProps) {
  const doc = iconSet.get(name);
  if (!doc) return null;
  return (
    <span
      className={className ? `svg-icon ${className}` : "svg-icon"}
      style={{ width: size, height: size, ...style }}
      title={title}
      aria-hidden="true"
      dangerouslySetInnerHTML={{ __html: doc }}
    />
  );
}

export type IconComponentProps = Omit<IconProps, "name">;

const named = (name: string) => {
  const C = (props: IconComponentProps) => <Icon name={name} {...props} />;
  C.displayName = `Icon(${name.trim()})`;
  return C;
};

export const ImageIcon = named("Image");
export const VideoIcon = named("Video");
export const HomeIcon = named("Home");
export const SettingIcon = named("Setting");
export const CloudUploadIcon = named("Cloud upload");
export const UploadCloudIcon = named("Cloud upload");
export const EditIcon = named("Edit");
export const DownloadIcon = named("Download");
export const DeleteIcon = named("Delete");
export const StarIcon = named("Star");
export const ArrowLeftIcon = named("Arrow left SM");
export const SearchIcon = named("Search");
export const FilterIcon = named("Filter");
export const LogoutIcon = named("Logout");
export const CloseIcon = named("Close remove");
export const UsersIcon = named("users");
export const LockIcon = named("Lock");
export const UserIcon = named("user");
export const EmailIcon = named("email");
export const ChatIcon = named("Chat");
export const ShowIcon = named("Show");
export const ScanImageIcon = named("Scan image");
export const CalendarIcon = named("Calendar");
export const ShoppingCartIcon = named("Shopping Cart");
export const CardsIcon = named("Cards");
export const GridIcon = named("Grid interface");
export const SendIcon = named("Send");
export const ActivityIcon = named("Activity");
export const PaletteIcon = named("Painting palette");
export const FireIcon = named("Fire");
export const LiveTvIcon = named("Live tv");
export const RefreshIcon = named("Refresh-1");
export const WhatsappIcon = named("Whatsapp");
export const ShieldDoneIcon = named("Shield done");
export const HideIcon = named("Hide");
export const WheelchairIcon = named("Wheelchair");
export const FolderImageIcon = named("Folder File Image");
export const GraduatedIcon = named("Graduated");
export const PlusIcon = named("Plus 4 ");

/** "Arrow right SM" turned down. */
export function ChevronDownIcon({ style, ...rest }: IconComponentProps) {
  return (
    <Icon
      name="Arrow right SM"
      style={{ ...style, transform: `${style?.transform ?? ""} rotate(90deg)`.trim() }}
      {...rest}
    />
  );
}

// ---- own drawings ------------------------------------------------------------------------------

export interface DrawnIconProps extends Omit<SVGProps<SVGSVGElement>, "ref"> {
  size?: number;
}

function Line({ size = 20, children, ...rest }: DrawnIconProps & { children: ReactNode }) {
  return (
    <svg
      xmlns="http://www.w3.org/2000/svg"
      width={size}
      height={size}
      viewBox="0 0 24 24"
      fill="none"
      stroke="currentColor"
      strokeWidth={1.8}
      strokeLinecap="round"
      strokeLinejoin="round"
      aria-hidden="true"
      {...rest}
    >
      {children}
    </svg>
  );
}

function Filled({ size = 20, box = 24, children, ...rest }: DrawnIconProps & { box?: number; children: ReactNode }) {
  return (
    <svg
      xmlns="http://www.w3.org/2000/svg"
      width={size}
      height={size}
      viewBox={`0 0 ${box} ${box}`}
      fill="currentColor"
      stroke="none"
      aria-hidden="true"
      {...rest}
    >
      {children}
    </svg>
  );
}

export function CheckSquareIcon(props: DrawnIconProps) {
  return (
    <Filled box={1024} {...props}>
      <path
        fillRule="evenodd"
        d="M256 96h512a160 160 0 0 1 160 160v512a160 160 0 0 1-160 160H256A160 160 0 0 1 96 768V256A160 160 0 0 1 256 96zm462 270a40 40 0 0 0-57-2L452 566l-88-86a40 40 0 1 0-56 57l116 114a40 40 0 0 0 56 0l236-228a40 40 0 0 0 2-57z"
      />
    </Filled>
  );
}

export function PlayIcon(props: DrawnIconProps) {
  return (
    <Filled {...props}>
      <path d="M8 4.9a1.5 1.5 0 0 1 2.3-1.3l9.4 6.9a1.9 1.9 0 0 1 0 3l-9.4 6.9A1.5 1.5 0 0 1 8 19.1z" />
    </Filled>
  );
}

export function LinkIcon(props: DrawnIconProps) {
  return (
    <Line {...props}>
      <path d="M10 14a4 4 0 0 0 5.66 0l3-3a4 4 0 0 0-5.66-5.66l-1 1" />
      <path d="M14 10a4 4 0 0 0-5.66 0l-3 3a4 4 0 0 0 5.66 5.66l1-1" />
    </Line>
  );
}

export function WarningIcon(props: DrawnIconProps) {
  return (
    <Line {...props}>
      <path d="M10.3 4.2a2 2 0 0 1 3.4 0l7.5 13A2 2 0 0 1 19.5 20h-15a2 2 0 0 1-1.7-3l7.5-12.8z" />
      <path d="M12 9.5v4M12 16.8v.2" />
    </Line>
  );
}

export function PawIcon(props: DrawnIconProps) {
  return (
    <Line {...props}>
      <circle cx="5.5" cy="10" r="1.8" />
      <circle cx="9.5" cy="5.5" r="1.8" />
      <circle cx="14.5" cy="5.5" r="1.8" />
      <circle cx="18.5" cy="10" r="1.8" />
      <path d="M12 12c-2.5 0-5 3.2-5 5.5 0 1.5 1 2.5 2.5 2.5 1 0 1.6-.5 2.5-.5s1.5.5 2.5.5c1.5 0 2.5-1 2.5-2.5 0-2.3-2.5-5.5-5-5.5z" />
    </Line>
  );
}

export function PrinterIcon(props: DrawnIconProps) {
  return (
    <Line {...props}>
      <path d="M7 8V3h10v5" />
      <rect x="3" y="8" width="18" height="9" rx="2" />
      <path d="M7 14h10v7H7z" />
      <path d="M17.5 11h.01" />
    </Line>
  );
}

export function ShrinkIcon(props: DrawnIconProps) {
  return (
    <Line {...props}>
      <path d="M4 4l5 5M9 5v4H5" />
      <path d="M20 4l-5 5M15 5v4h4" />
      <path d="M4 20l5-5M9 19v-4H5" />
      <path d="M20 20l-5-5M15 19v-4h4" />
    </Line>
  );
}
