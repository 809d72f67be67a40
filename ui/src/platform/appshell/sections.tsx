// The workspace sections of the main window, in the top bar's order ("sep" marks a separator).
// Their views are composed by the application layer (app/sectionViews.ts).
import type { ReactNode } from "react";
import {
  ActivityIcon,
  CalendarIcon,
  CardsIcon,
  GridIcon,
  ImageIcon,
  LiveTvIcon,
  PaletteIcon,
  SendIcon,
  ShoppingCartIcon,
  ShrinkIcon,
} from "../ui/icons";

export type SectionKey =
  | "galerias"
  | "pedidos"
  | "agenda"
  | "selecoes"
  | "producao"
  | "entregas"
  | "esteira"
  | "editor"
  | "otimizar"
  | "lumivardatv";

export interface SectionDef {
  key: SectionKey;
  label: string;
  icon: ReactNode;
  /** Sections that lay out their own workspace; the others sit in a full-width one. */
  ownLayout: boolean;
}

export type SectionEntry = SectionDef | "sep";

export const appSections: readonly SectionEntry[] = [
  { key: "galerias", label: "Galerias", icon: <ImageIcon size={18} />, ownLayout: true },
  { key: "pedidos", label: "Pedidos", icon: <ShoppingCartIcon size={18} />, ownLayout: true },
  "sep",
  { key: "agenda", label: "Agenda", icon: <CalendarIcon size={18} />, ownLayout: false },
  { key: "selecoes", label: "Seleções", icon: <CardsIcon size={18} />, ownLayout: true },
  { key: "producao", label: "Produção", icon: <GridIcon size={18} />, ownLayout: false },
  { key: "entregas", label: "Entregas", icon: <SendIcon size={18} />, ownLayout: true },
  "sep",
  { key: "esteira", label: "Esteira", icon: <ActivityIcon size={18} />, ownLayout: false },
  { key: "editor", label: "Editor", icon: <PaletteIcon size={18} />, ownLayout: false },
  { key: "otimizar", label: "Otimizar", icon: <ShrinkIcon size={18} />, ownLayout: false },
  "sep",
  { key: "lumivardatv", label: "LumivardaTv", icon: <LiveTvIcon size={18} />, ownLayout: false },
];

/** The sections shown: the video section only with its module, separators compacted. */
export function visibleSections(videoEnabled: boolean): SectionEntry[] {
  const out: SectionEntry[] = [];
  for (const s of appSections) {
    if (s === "sep") {
      if (out.length === 0 || out[out.length - 1] === "sep") continue;
      out.push(s);
    } else if (s.key !== "lumivardatv" || videoEnabled) {
      out.push(s);
    }
  }
  while (out.length > 0 && out[out.length - 1] === "sep") out.pop();
  return out;
}
