// The local editor's working set: collections of local photos, the adjustments of each photo, the
// selection and the panel layout, kept in local storage; and the export of the edited photos.
import {
  analyzeAutoParams,
  applyAdjustments,
  defaultAdjustments,
  normalizeAdjustments,
  type Adjustments,
} from "../pixels";
import { printFileName, uniqueZipNames } from "../../platform/files/nativeFiles";
import { OUTPUT_QUALITY, dataUrlToBlob, sameAdjustments } from "./editorModel";

export const LOOSE_COLLECTION_ID = "__avulsas";
export const LOOSE_COLLECTION_NAME = "Fotos avulsas";
export const ALL_COLLECTIONS = "all";
export const EDITOR_STATE_KEY = "kestro_uploader_editor_state_v1";

export interface EditorCollection {
  id: string;
  name: string;
}

export interface EditorPhoto {
  id: string;
  path: string;
  name: string;
  collectionId: string;
}

export interface LocalEditorState {
  collections: EditorCollection[];
  photos: EditorPhoto[];
  edits: Record<string, Adjustments>;
  activeCol: string;
  selectedId: string | null;
  sidebarHidden: boolean;
  stripHidden: boolean;
}

export const emptyEditorState = (): LocalEditorState => ({
  collections: [],
  photos: [],
  edits: {},
  activeCol: ALL_COLLECTIONS,
  selectedId: null,
  sidebarHidden: false,
  stripHidden: false,
});

const isRecord = (v: unknown): v is Record<string, unknown> => !!v && typeof v === "object" && !Array.isArray(v);
const isText = (v: unknown): v is string => typeof v === "string";

/** The stored working set; anything missing or unreadable counts as empty. */
export function readEditorState(storage: Pick<Storage, "getItem"> | null): LocalEditorState {
  const empty = emptyEditorState();
  try {
    const raw = storage?.getItem(EDITOR_STATE_KEY);
    if (!raw) return empty;
    const v: unknown = JSON.parse(raw);
    if (!isRecord(v)) return empty;
    const collections = Array.isArray(v.collections)
      ? v.collections.filter((c): c is EditorCollection => isRecord(c) && isText(c.id) && isText(c.name))
      : [];
    const seen = new Set<string>();
    const photos = (Array.isArray(v.photos) ? v.photos : []).filter((p): p is EditorPhoto => {
      if (
        !isRecord(p) ||
        !isText(p.id) ||
        !isText(p.path) ||
        !isText(p.name) ||
        !isText(p.collectionId) ||
        seen.has(p.id)
      )
        return false;
      seen.add(p.id);
      return true;
    });
    const edits: Record<string, Adjustments> = {};
    if (isRecord(v.edits)) {
      for (const [id, adj] of Object.entries(v.edits))
        if (isRecord(adj)) edits[id] = normalizeAdjustments(adj as Partial<Adjustments>);
    }
    const activeCol =
      isText(v.activeCol) && (v.activeCol === ALL_COLLECTIONS || collections.some((c) => c.id === v.activeCol))
        ? v.activeCol
        : ALL_COLLECTIONS;
    const selectedId = isText(v.selectedId) && seen.has(v.selectedId) ? v.selectedId : null;
    return {
      collections,
      photos,
      edits,
      activeCol,
      selectedId,
      sidebarHidden: v.sidebarHidden === true,
      stripHidden: v.stripHidden === true,
    };
  } catch {
    return empty;
  }
}

export function writeEditorState(state: LocalEditorState, storage: Pick<Storage, "setItem"> | null): void {
  try {
    storage?.setItem(EDITOR_STATE_KEY, JSON.stringify(state));
  } catch {
    // the view works on in memory
  }
}

/**
 * Writes the working set once per burst of changes rather than after each one: the stored object
 * holds every path of the set (hundreds of kilobytes for a few thousand photos), and a slider drag
 * or a large add changes the state many times a second. A change is written once no other has
 * followed for `quietMs`, and at the latest `maxWaitMs` after the first unwritten one; while held
 * (a large add arriving in slices) nothing is written, and after the release the result is
 * written once, as one more burst.
 */
export class EditorStateSaver {
  private pending: LocalEditorState | null = null;
  private since = 0;
  private timer: ReturnType<typeof setTimeout> | null = null;
  private holds = 0;

  constructor(
    private readonly write: (s: LocalEditorState) => void,
    private readonly quietMs = 400,
    private readonly maxWaitMs = 2000,
    private readonly now: () => number = () => Date.now(),
  ) {}

  save(s: LocalEditorState): void {
    if (this.pending === null) this.since = this.now();
    this.pending = s;
    if (this.holds === 0) this.arm();
  }

  hold(): void {
    this.holds += 1;
    this.disarm();
  }

  /** Ends a hold: what waits is written once the changes settle (the last slice's own change can
   *  still be on its way to the view). */
  release(): void {
    if (this.holds === 0) return;
    this.holds -= 1;
    if (this.holds > 0 || this.pending === null) return;
    this.since = this.now();
    this.arm();
  }

  /** Writes what is waiting now (leaving the view, closing the window). */
  flush(): void {
    this.disarm();
    const s = this.pending;
    this.pending = null;
    if (s !== null) this.write(s);
  }

  private arm(): void {
    this.disarm();
    const wait = Math.max(0, Math.min(this.quietMs, this.since + this.maxWaitMs - this.now()));
    this.timer = setTimeout(() => this.flush(), wait);
  }

  private disarm(): void {
    if (this.timer !== null) clearTimeout(this.timer);
    this.timer = null;
  }
}

/** A photo counts as edited when its adjustments differ from the defaults. */
export function isEdited(edits: Record<string, Adjustments>, id: string): boolean {
  const adj = edits[id];
  return !!adj && !sameAdjustments(adj, defaultAdjustments);
}

export const editedPhotos = (s: LocalEditorState) => s.photos.filter((p) => isEdited(s.edits, p.id));

export function visiblePhotos(s: LocalEditorState): EditorPhoto[] {
  return s.activeCol === ALL_COLLECTIONS ? s.photos : s.photos.filter((p) => p.collectionId === s.activeCol);
}

/** Adds photos to a collection (made if new) and makes it active. */
export function addPhotos(
  s: LocalEditorState,
  col: EditorCollection,
  list: readonly { id: string; path: string; name: string }[],
): LocalEditorState {
  if (list.length === 0) return s;
  const collections = s.collections.some((c) => c.id === col.id) ? s.collections : [...s.collections, col];
  const have = new Set(s.photos.map((p) => p.id));
  const photos = [...s.photos];
  for (const p of list) {
    if (have.has(p.id)) continue;
    have.add(p.id);
    photos.push({ id: p.id, path: p.path, name: p.name, collectionId: col.id });
  }
  return { ...s, collections, photos, activeCol: col.id, selectedId: s.selectedId ?? list[0].id };
}

/** How many photos a large add hands to the view at a time, so the page keeps answering. */
export const ADD_SLICE = 200;

/**
 * A later slice of an add begun with `addPhotos`: appends the photos not present yet to the
 * collection, leaving the active collection and the selection as the user has them now. When the
 * collection was removed meanwhile, the add is over: the state is returned unchanged.
 */
export function appendToCollection(
  s: LocalEditorState,
  colId: string,
  list: readonly { id: string; path: string; name: string }[],
): LocalEditorState {
  if (list.length === 0 || !s.collections.some((c) => c.id === colId)) return s;
  const have = new Set(s.photos.map((p) => p.id));
  const added: EditorPhoto[] = [];
  for (const p of list) {
    if (have.has(p.id)) continue;
    have.add(p.id);
    added.push({ id: p.id, path: p.path, name: p.name, collectionId: colId });
  }
  return added.length === 0 ? s : { ...s, photos: [...s.photos, ...added] };
}

export function chooseCollection(s: LocalEditorState, id: string): LocalEditorState {
  if (id === ALL_COLLECTIONS) return { ...s, activeCol: id };
  const inIt = s.photos.filter((p) => p.collectionId === id);
  const keep = s.selectedId !== null && inIt.some((p) => p.id === s.selectedId);
  return { ...s, activeCol: id, selectedId: keep ? s.selectedId : (inIt[0]?.id ?? null) };
}

function dropEmptyCollections(s: LocalEditorState): LocalEditorState {
  const used = new Set(s.photos.map((p) => p.collectionId));
  const collections = s.collections.filter((c) => used.has(c.id));
  const activeCol =
    s.activeCol === ALL_COLLECTIONS || collections.some((c) => c.id === s.activeCol) ? s.activeCol : ALL_COLLECTIONS;
  return { ...s, collections, activeCol };
}

export function removePhotos(s: LocalEditorState, ids: readonly string[]): LocalEditorState {
  if (ids.length === 0) return s;
  const gone = new Set(ids);
  const photos = s.photos.filter((p) => !gone.has(p.id));
  const edits = { ...s.edits };
  for (const id of ids) delete edits[id];
  let selectedId = s.selectedId;
  if (selectedId !== null && gone.has(selectedId)) {
    const visible = visiblePhotos(s);
    const at = visible.findIndex((p) => p.id === selectedId);
    const after = at < 0 ? undefined : visible.slice(at + 1).find((p) => !gone.has(p.id));
    const before =
      at < 0
        ? undefined
        : visible
            .slice(0, at)
            .reverse()
            .find((p) => !gone.has(p.id));
    selectedId = after?.id ?? before?.id ?? photos[0]?.id ?? null;
  }
  return dropEmptyCollections({ ...s, photos, edits, selectedId });
}

export function removeCollection(s: LocalEditorState, id: string): LocalEditorState {
  const gone = new Set(s.photos.filter((p) => p.collectionId === id).map((p) => p.id));
  const photos = s.photos.filter((p) => !gone.has(p.id));
  const edits = { ...s.edits };
  for (const pid of gone) delete edits[pid];
  const selectedId = s.selectedId !== null && !gone.has(s.selectedId) ? s.selectedId : (photos[0]?.id ?? null);
  return {
    ...s,
    photos,
    edits,
    selectedId,
    collections: s.collections.filter((c) => c.id !== id),
    activeCol: s.activeCol === id ? ALL_COLLECTIONS : s.activeCol,
  };
}

export function setEdit(s: LocalEditorState, id: string, adj: Partial<Adjustments>): LocalEditorState {
  const next = normalizeAdjustments(adj);
  const prev = s.edits[id];
  if (prev ? sameAdjustments(prev, next) : sameAdjustments(next, defaultAdjustments)) return s;
  return { ...s, edits: { ...s.edits, [id]: next } };
}

// -- export ------------------------------------------------------------------------------------

/** The names the export writes: each kept unless the folder or an earlier file of the export
 *  has it already (case ignored), in which case it is numbered " (n)" before ".jpg". */
export function exportNames(existing: readonly string[], names: readonly string[]): string[] {
  return uniqueZipNames([...existing, ...names]).slice(existing.length);
}

export interface ExportDeps {
  listDir: (dir: string) => Promise<string[]>;
  readImageDataUrl: (path: string) => Promise<string>;
  /** Draws the image upright on a canvas of its natural size; fails when it is no image. */
  decode: (blob: Blob) => Promise<{ canvas: HTMLCanvasElement; width: number; height: number }>;
  savePrintFile: (dir: string, filename: string, data: string) => Promise<string>;
}

export interface ExportOutcome {
  succeeded: number;
  total: number;
  written: string[];
}

const nameOfPath = (p: string) => p.slice(Math.max(p.lastIndexOf("/"), p.lastIndexOf("\\")) + 1);

/** Exports the photos, one at a time at full resolution; a photo that fails is skipped. */
export async function exportEditedPhotos(
  photos: readonly { path: string; name: string; adj: Adjustments }[],
  dir: string,
  deps: ExportDeps,
  onProgress: (done: number, total: number) => void,
): Promise<ExportOutcome> {
  let existing: string[] = [];
  try {
    existing = (await deps.listDir(dir)).map(nameOfPath);
  } catch {
    existing = [];
  }
  const names = exportNames(
    existing,
    photos.map((p) => printFileName(p.name)),
  );
  const written: string[] = [];
  let done = 0;
  onProgress(0, photos.length);
  for (let i = 0; i < photos.length; i++) {
    const photo = photos[i];
    try {
      const blob = dataUrlToBlob(await deps.readImageDataUrl(photo.path));
      const img = await deps.decode(blob);
      const ctx = img.canvas.getContext("2d", { willReadFrequently: true });
      if (!ctx) throw new Error("Canvas indisponível.");
      const data = ctx.getImageData(0, 0, img.width, img.height);
      const auto = analyzeAutoParams(data.data);
      applyAdjustments(data.data, photo.adj, auto, img.width, img.height);
      ctx.putImageData(data, 0, 0);
      const jpeg = img.canvas.toDataURL("image/jpeg", OUTPUT_QUALITY);
      img.canvas.width = img.canvas.height = 0;
      written.push(await deps.savePrintFile(dir, names[i], jpeg));
    } catch {
      // skipped; the closing message tells how many were written
    }
    done += 1;
    onProgress(done, photos.length);
  }
  return { succeeded: written.length, total: photos.length, written };
}

/** The closing message of an export and its kind. */
export function exportMessage(o: ExportOutcome): { text: string; kind: "success" | "error" } {
  if (o.succeeded === o.total) return { text: `${o.succeeded} foto(s) exportada(s) em alta.`, kind: "success" };
  return {
    text: `${o.succeeded} de ${o.total} exportadas (algumas falharam).`,
    kind: o.succeeded > 0 ? "success" : "error",
  };
}
