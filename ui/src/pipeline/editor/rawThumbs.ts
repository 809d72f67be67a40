// The small previews of the local editor's filmstrip, made by the shell for every photo (RAW or
// not: the web engine would otherwise decode each full-size original to draw a 110 px tile):
// asked at most three at a time, first come first served, and each path converted at most once
// per page lifetime.
import { readRawThumbDataUrl } from "../../platform/files/nativeFiles";
import { shellPreviewDeps, uprightPreview } from "./stripPreviews";

export type RawThumb = { state: "ready"; url: string } | { state: "failed" };

export const RAW_THUMB_CONCURRENCY = 3;

export class RawThumbQueue {
  private readonly cache = new Map<string, RawThumb>();
  private readonly waiting = new Map<string, Promise<RawThumb>>();
  private readonly queue: (() => void)[] = [];
  private active = 0;

  constructor(private readonly read: (path: string) => Promise<string> = (p) => readRawThumbDataUrl(p)) {}

  cached(path: string): RawThumb | undefined {
    return this.cache.get(path);
  }

  /** The preview of a RAW file; a second ask for the same path shares the first. */
  get(path: string): Promise<RawThumb> {
    const done = this.cache.get(path);
    if (done) return Promise.resolve(done);
    const inFlight = this.waiting.get(path);
    if (inFlight) return inFlight;
    const p = new Promise<RawThumb>((resolve) => {
      this.queue.push(() => {
        this.active += 1;
        this.read(path)
          .then((url): RawThumb => ({ state: "ready", url }))
          .catch((): RawThumb => ({ state: "failed" }))
          .then((thumb) => {
            this.cache.set(path, thumb);
            this.waiting.delete(path);
            this.active -= 1;
            resolve(thumb);
            this.pump();
          });
      });
      this.pump();
    });
    this.waiting.set(path, p);
    return p;
  }

  private pump(): void {
    while (this.active < RAW_THUMB_CONCURRENCY && this.queue.length > 0) this.queue.shift()!();
  }
}

/** The page's one queue, shared by every thumbnail of the strip: previews drawn upright. */
export const rawThumbs = new RawThumbQueue((path) => uprightPreview(path, shellPreviewDeps));
