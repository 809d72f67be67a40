// The company's storage use for the account pane: the backend's three categories and the video
// product's own figure, which may be missing (the service down or no permission).
import { apiRequest } from "../api";
import { getStreamingStorageUsage } from "../api";

export interface StorageCategory {
  usedBytes: number;
  items: number;
  available: boolean;
}

export interface StorageUsage {
  usedBytes: number;
  categories: {
    galerias: StorageCategory;
    estudio: StorageCategory;
    videos: StorageCategory;
    lumivardaTv: StorageCategory & { sourceBytes: number; renditionsBytes: number };
  };
}

const num = (v: unknown): number => (typeof v === "number" && Number.isFinite(v) ? v : Number(v) || 0);

function categoryOf(raw: unknown): StorageCategory {
  const c = (raw && typeof raw === "object" ? raw : {}) as Record<string, unknown>;
  return { usedBytes: num(c.used_bytes), items: num(c.items), available: c.available !== false };
}

export async function fetchStorageUsage(): Promise<StorageUsage> {
  const [main, streaming] = await Promise.all([
    apiRequest<{ categories?: Record<string, unknown> }>("/api/storage-usage"),
    getStreamingStorageUsage().catch(() => null),
  ]);
  const cats = main?.categories ?? {};
  const usage =
    streaming && typeof streaming === "object"
      ? ((streaming as { usage?: Record<string, unknown> }).usage ?? null)
      : null;
  const lumivardaTv = usage
    ? {
        usedBytes: num(usage.totalBytes),
        items: num(usage.items),
        available: true,
        sourceBytes: num(usage.sourceBytes),
        renditionsBytes: num(usage.renditionsBytes),
      }
    : { usedBytes: 0, items: 0, available: false, sourceBytes: 0, renditionsBytes: 0 };
  const categories = {
    galerias: categoryOf(cats.galerias),
    estudio: categoryOf(cats.estudio),
    videos: categoryOf(cats.videos),
    lumivardaTv,
  };
  const usedBytes =
    categories.galerias.usedBytes + categories.estudio.usedBytes + categories.videos.usedBytes + lumivardaTv.usedBytes;
  return { usedBytes, categories };
}
