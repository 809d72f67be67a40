// Upload lists kept by earlier versions, one per scope or tenant, become rows of the queue store.
import { deleteLegacyUploadQueue, putUploadBlob, readLegacyUploadQueue } from "./blobs";
import { newUploadId, uploadIdentity } from "./prepare";
import { uploadQueue, type NewUploadRow, type UploadMeta, type UploadTargetKind } from "./queue";

/** Legacy per-scope lists become rows of the store (items already sent are left out). */
export async function migrateLegacyUploads(scope: string, tenant: string): Promise<void> {
  for (const key of [scope, tenant]) {
    const list = await readLegacyUploadQueue(key);
    if (list.length === 0) continue;
    const rows: NewUploadRow[] = [];
    for (const item of list) {
      if (item.status === "done") continue;
      const target = (item.target ?? {}) as { kind?: UploadTargetKind; id?: number | string; nome?: string };
      const kind: UploadTargetKind = target.kind === "selecao" || target.kind === "entrega" ? target.kind : "gallery";
      const targetId = Number(target.id ?? item.targetId) || 0;
      const id = typeof item.id === "string" && item.id ? item.id : newUploadId();
      const file = item.file instanceof Blob ? (item.file as File) : null;
      if (file) await putUploadBlob(id, file).catch(() => {});
      const name = String(item.name ?? (file as File | null)?.name ?? "arquivo");
      const path = typeof item.path === "string" && item.path ? item.path : undefined;
      const size = Number(item.originalSize ?? file?.size ?? 0) || 0;
      const cuid = item.clientUploadId ?? item.client_upload_id;
      rows.push({
        id,
        clientUploadId: typeof cuid === "string" && cuid ? cuid : newUploadId(),
        name,
        path,
        hasBlob: file !== null,
        meta: item.meta && typeof item.meta === "object" ? (item.meta as UploadMeta) : undefined,
        targetKind: kind,
        targetId,
        targetName: String(target.nome ?? item.targetName ?? ""),
        originalSize: size,
        identity: uploadIdentity(kind, targetId, name, size, path),
      });
    }
    if (rows.length > 0) await uploadQueue.insert(scope, rows);
    await deleteLegacyUploadQueue(key);
  }
}
