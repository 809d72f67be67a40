// One row's work inside the upload engine: read its bytes, prepare them, send them by the route of
// its target, and leave the row done, failed, back in the queue or removed.
import { ApiError, isAbortError } from "../api";
import { errorMessage } from "../errors/errorMessage";
import { readLocalFileAsFile } from "../files/localFile";
import { LocalFilePartError, type SendChain } from "../shell/http";
import { deleteUploadBlob, getUploadBlob } from "./blobs";
import { untilAborted } from "./engineTypes";
import { deletePhotoByProvider, indexPhotoFaces, preservePhotoLinks } from "./gallery";
import { jpgName, validateUploadFile } from "./prepare";
import { uploadQueue, type UploadQueueRecord, type UploadRowPatch } from "./queue";
import {
  confirmDeliveryUpload,
  confirmSelectionUpload,
  getDeliveryPresignedUrls,
  getSelectionPresignedUrls,
  uploadGalleryPhotos,
  uploadViaPresignedUrls,
  withUploadRetry,
  type PresignedAnswer,
  type UploadVariant,
} from "./transfer";
import { prepareDeliveryVariants, prepareGalleryFile, prepareSelectionVariants } from "./variantJobs";

/**
 * Why an upload in flight was stopped: the user's cancel, the scope went (sign-out, another user),
 * or the queue was paused before the row's turn to send came (it goes back to the queue).
 */
export type StopReason = "cancel" | "scope" | "park";

export interface Flight {
  controller: AbortController;
  reason: StopReason | null;
}

/** What the rows of one run share: its scope, and whether a 401 has ended the session it runs on. */
export interface WorkerRun {
  scope: string;
  halted: boolean;
  tally: { ok: number; fail: number };
}

/**
 * A worker's places: while one row sends, the next ones are claimed, read and prepared, and each
 * starts sending once the one before it has stopped.
 */
export interface Lane {
  /** Settles when the worker's previous row has stopped sending. */
  turn: Promise<void>;
  /** Settles when the worker's previous row has called begun. */
  after: Promise<void>;
  /**
   * The row is sending, waits in the shell to go right after the worker's previous row, is
   * prepared and waits for its turn, or ended without sending: the worker's next row may be
   * handed to the shell (and, after a row that is not a gallery's, claimed).
   */
  begun: () => void;
  /** The row no longer sends: the worker's next row may. */
  ended: () => void;
  /** The worker's requests in the shell: its next POST goes the moment the current one is answered. */
  chain: SendChain;
}

/** What a row's work needs of its engine. */
export interface RowHost {
  readonly flights: Map<string, Flight>;
  /** Rows claimed ahead whose turn to send has not come, with what withdraws each. */
  readonly ahead: Map<string, () => void>;
  readonly files: Map<string, File>;
  readonly startTimes: Map<string, number>;
  isPaused(): boolean;
  currentScope(): string | null;
  update(id: string, patch: UploadRowPatch): Promise<void>;
  history(
    row: UploadQueueRecord,
    status: "success" | "error",
    extra: { finalSize?: number; error?: string; originalSize?: number },
  ): void;
  dropRow(id: string): Promise<void>;
  refreshSoon(): void;
  notify(message: string, kind: "error"): void;
  /** The gate of image preparation. */
  prepare<T>(task: () => Promise<T>): Promise<T>;
}

/** Raised inside a worker once it knows the row was stopped. */
class Stopped extends Error {}

/** Raised when a row claimed ahead may not start sending: it goes back to the queue untouched. */
class Parked extends Error {}

/** The steps of one row's work, bound to the row, its run and its lane. */
class RowJob {
  readonly flight: Flight;
  readonly signal: AbortSignal;
  readonly withdraw: () => void;
  originalSize: number;
  /** Fields written with the row's next step (its start time, the size a path proved to have). */
  private staged: UploadRowPatch = {};

  constructor(
    readonly host: RowHost,
    readonly row: UploadQueueRecord,
    readonly run: WorkerRun,
    readonly lane: Lane,
  ) {
    this.flight = { controller: new AbortController(), reason: null };
    this.signal = this.flight.controller.signal;
    this.originalSize = row.originalSize;
    this.withdraw = () => {
      if (this.flight.reason === null) this.flight.reason = "park";
      this.flight.controller.abort();
    };
  }

  /** Kept for the row's next write: consecutive steps of one row go as one statement. */
  stage(patch: UploadRowPatch): void {
    Object.assign(this.staged, patch);
  }

  write(patch: UploadRowPatch): Promise<void> {
    const all = { ...this.staged, ...patch };
    this.staged = {};
    return this.host.update(this.row.id, all);
  }

  checkStop(): void {
    if (this.signal.aborted) throw new Stopped();
  }

  async fail(message: string): Promise<void> {
    await this.write({ status: "error", error: message, retrying: undefined });
    this.host.history(this.row, "error", { error: message, originalSize: this.originalSize });
    this.run.tally.fail++;
  }

  async done(finalSize: number, resized: boolean): Promise<void> {
    const { host, row } = this;
    host.files.delete(row.id);
    if (row.hasBlob) await deleteUploadBlob(row.id);
    await this.write({ status: "done", retrying: undefined, finalSize, resized });
    host.history(row, "success", { finalSize, originalSize: this.originalSize });
    this.run.tally.ok++;
  }

  onRetry = (attempt: number) => void this.write({ retrying: attempt });

  /**
   * Waits until the worker's previous row has stopped sending; a row whose run was paused, moved
   * to another user or signed out meanwhile does not start.
   */
  async takeTurn(): Promise<void> {
    await untilAborted(this.lane.turn, this.signal);
    this.checkStop();
    if (this.host.isPaused() || this.run.halted || this.host.currentScope() !== this.run.scope) throw new Parked();
    // from here the row is sending: a pause lets it finish
    this.host.ahead.delete(this.row.id);
    this.lane.begun();
  }

  // the end of the sending frees the worker's next row, but not for a session a 401 has ended
  sent = <T>(value: T): T => {
    this.lane.ended();
    return value;
  };

  notSent = (err: unknown): never => {
    if (err instanceof ApiError && err.status === 401) this.run.halted = true;
    this.lane.ended();
    throw err;
  };

  /** The row's bytes, or null once the row has failed for the lack of them. */
  async readBytes(): Promise<File | null> {
    const { host, row } = this;
    let file: File | null = host.files.get(row.id) ?? null;
    try {
      if (!file && row.hasBlob) file = await getUploadBlob(row.id);
      if (!file && row.path) {
        // a gallery sends the file from disk through the shell, which opens it itself
        file = await readLocalFileAsFile(row.path, row.name, { sentByShell: row.targetKind === "gallery" });
        this.originalSize = file.size;
        this.stage({ originalSize: file.size });
      }
    } catch {
      this.checkStop();
      await this.fail("Não foi possível ler o arquivo");
      return null;
    }
    this.checkStop();
    if (!file) {
      await this.fail("Arquivo indisponível");
      return null;
    }
    if (row.path && !row.hasBlob && !host.files.has(row.id)) {
      // a path's size is known only now
      const reason = file.size === 0 ? "arquivo vazio" : validateUploadFile(row.targetKind, row.name, file.size);
      if (reason === "arquivo vazio" || reason === "arquivo maior que 1 GB") {
        await this.fail(reason);
        return null;
      }
    }
    return file;
  }

  async sendGallery(src: File): Promise<void> {
    const { host, row, lane, signal } = this;
    const unprocessed = row.meta?.originalSemProcessamento === true;
    void this.write({ status: "resizing" });
    // every image is prepared (a JPEG is decoded to learn its size and goes untouched), so a file
    // the decoder must not take is refused here rather than sent
    const prepared = unprocessed
      ? { file: src, resized: false, finalSize: src.size }
      : await host.prepare(() => prepareGalleryFile(src));
    this.checkStop();
    // the POST is made ready while the worker's previous row still sends, and goes after it
    let turn: Promise<void> | null = null;
    const sendWhen = () =>
      (turn ??= this.takeTurn().then(() => {
        void this.write({ status: "uploading", finalSize: prepared.finalSize, resized: prepared.resized });
      }));
    // the previous row's request is handed to the shell first, so this one follows it there
    await untilAborted(lane.after, signal);
    this.checkStop();
    const answer = await withUploadRetry(
      () =>
        uploadGalleryPhotos(row.targetId, [prepared.file], {
          clientUploadId: row.clientUploadId,
          originalWithoutProcessing: unprocessed,
          signal,
          sendWhen,
          chain: lane.chain,
          onChained: lane.begun,
        }),
      this.onRetry,
      signal,
    ).then(this.sent, this.notSent);
    const photos = Array.isArray(answer?.photos) ? answer.photos : [];
    if (unprocessed) warnUnprocessed(row.name, photos[0]?.original_processamento, (m) => host.notify(m, "error"));
    await replacePhotos(row, Number(photos[0]?.id) || 0, (m) => host.notify(m, "error"));
    await this.done(prepared.finalSize, prepared.resized);
    for (const p of photos) {
      if (p?.id === undefined || p.id === null) continue;
      indexPhotoFaces(p.id).catch((err: unknown) => console.error("[upload] index-faces falhou:", p.id, err));
    }
  }

  /**
   * A selection's or a delivery's row: its variants are made through the gate, its addresses
   * asked as soon as they are made (while the worker's previous row still sends), and its PUTs
   * go when its turn comes. The worker's next row may send once the PUTs are done: this row's
   * confirmation travels meanwhile.
   */
  async sendPresigned(src: File): Promise<void> {
    const { host, row, lane, signal } = this;
    const selection = row.targetKind === "selecao";
    void this.write({ status: "resizing" });
    const name = jpgName(row.name);
    let variants: UploadVariant[];
    let confirm: (s3Keys: unknown) => Promise<unknown>;
    let getPresigned: () => Promise<PresignedAnswer>;
    let original: Blob;
    if (selection) {
      const v = await host.prepare(() => prepareSelectionVariants(src));
      original = v.original;
      variants = [
        { key: "original", blob: v.original },
        { key: "medium", blob: v.medium },
        { key: "thumbnail", blob: v.thumb },
      ];
      getPresigned = () => getSelectionPresignedUrls(row.targetId, name, row.clientUploadId, signal);
      confirm = (s3Keys) =>
        confirmSelectionUpload(
          row.targetId,
          { s3Keys, filename: name, width: v.width, height: v.height, clientUploadId: row.clientUploadId },
          signal,
        );
    } else {
      const v = await host.prepare(() => prepareDeliveryVariants(src));
      original = v.original;
      variants = [
        { key: "original", blob: v.original },
        { key: "thumbnail", blob: v.thumb },
      ];
      getPresigned = () => getDeliveryPresignedUrls(row.targetId, name, row.clientUploadId, signal);
      confirm = (s3Keys) =>
        confirmDeliveryUpload(
          row.targetId,
          { s3Keys, filename: name, selecaoFotoId: row.meta?.selecaoFotoId, clientUploadId: row.clientUploadId },
          signal,
        );
    }
    this.checkStop();
    // prepared: the worker may claim and prepare its next row while this one waits and sends
    lane.begun();
    const presigned = withUploadRetry(getPresigned, this.onRetry, signal);
    // a row withdrawn before its turn leaves its addresses unused
    presigned.catch(() => {});
    await this.takeTurn();
    const resized = original !== src;
    void this.write({ status: "uploading", finalSize: original.size, resized });
    this.checkStop();
    await uploadViaPresignedUrls({
      getPresigned,
      presigned,
      variants,
      confirm,
      onRetry: this.onRetry,
      onSent: () => lane.ended(),
      signal,
    }).then(this.sent, this.notSent);
    await this.done(original.size, resized);
  }

  /** Where a row that did not end well goes: back to the queue, removed, or failed. */
  async settle(err: unknown): Promise<void> {
    const { host, row, flight, signal } = this;
    // the 401 row itself ends in error even though the sign-out it caused stopped the others
    const unauthorized = err instanceof ApiError && err.status === 401;
    if ((err instanceof Parked && !signal.aborted) || (flight.reason === "park" && !unauthorized)) {
      // back to the queue untouched: the same upload key goes with it when it is sent later
      await uploadQueue
        .release(row.id, { status: "pending", retrying: undefined })
        .catch((e: unknown) => console.error("[upload] falha ao atualizar item:", row.id, e));
      host.refreshSoon();
    } else if (!unauthorized && (err instanceof Stopped || signal.aborted || isAbortError(err))) {
      if (flight.reason === "scope") {
        // the row waits for its user's next session: claim and retry cleared, bytes kept
        await uploadQueue
          .release(row.id, { status: "pending", retrying: undefined })
          .catch((e: unknown) => console.error("[upload] falha ao atualizar item:", row.id, e));
      } else {
        await host.dropRow(row.id);
      }
      host.refreshSoon();
    } else {
      // a queued path that proves unreadable only when its upload is made
      await this.fail(
        err instanceof LocalFilePartError ? "Não foi possível ler o arquivo" : errorMessage(err, "Erro no envio"),
      );
    }
  }
}

/** Works one claimed row to its end. */
export async function workRow(host: RowHost, row: UploadQueueRecord, run: WorkerRun, lane: Lane): Promise<void> {
  const job = new RowJob(host, row, run, lane);
  host.flights.set(row.id, job.flight);
  host.ahead.set(row.id, job.withdraw);
  // claimed while a pause began: it goes back at once
  if (host.isPaused()) job.withdraw();
  const started = Date.now();
  host.startTimes.set(row.id, started);
  try {
    job.stage({ startedAt: started });
    const file = await job.readBytes();
    if (!file) return;
    if (row.targetKind === "gallery") await job.sendGallery(file);
    else await job.sendPresigned(file);
  } catch (err) {
    await job.settle(err);
  } finally {
    if (host.flights.get(row.id) === job.flight) host.flights.delete(row.id);
    if (host.ahead.get(row.id) === job.withdraw) host.ahead.delete(row.id);
    host.startTimes.delete(row.id);
    lane.begun();
    lane.ended();
  }
}

/** The warnings of an unprocessed original the backend answered for. */
function warnUnprocessed(
  name: string,
  proc: { copia_crua?: boolean; redimensionado?: boolean } | undefined | null,
  warn: (message: string) => void,
): void {
  if (proc) {
    if (proc.copia_crua !== true) {
      const extra = proc.redimensionado === true ? " e ainda o redimensionou" : "";
      warn(`${name}: o servidor REPROCESSOU o original${extra}, mesmo com o envio sem processamento ligado.`);
    }
  } else {
    warn(
      `O servidor não confirmou o envio sem processamento de ${name}. Provável versão antiga no ar: o original pode ter sido reprocessado.`,
    );
  }
}

/** Keeps the graduates' links of the photos a new upload replaces, then deletes the old photos. */
async function replacePhotos(row: UploadQueueRecord, newId: number, warn: (message: string) => void): Promise<void> {
  const replaced = Array.isArray(row.meta?.replaceFotos) ? row.meta.replaceFotos : [];
  if (replaced.length === 0) return;
  let kept = false;
  if (newId > 0) {
    try {
      await preservePhotoLinks(
        newId,
        replaced.map((p) => p.id),
      );
      kept = true;
    } catch (err) {
      console.error("[upload] preservar vínculos da foto substituída falhou:", err);
    }
  } else {
    console.warn("[upload] resposta do envio não informou a nova foto; antigas preservadas");
  }
  if (!kept) {
    warn(`A nova versão de ${row.name} foi enviada, mas a antiga foi mantida para proteger os vínculos dos formandos.`);
    return;
  }
  for (const photo of replaced) {
    await deletePhotoByProvider(photo as { id: number | string; storage_provider?: string }).catch((err: unknown) =>
      console.error("[upload] excluir foto substituída falhou:", photo.id, err),
    );
  }
}
