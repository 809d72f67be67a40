// When the editor redraws: the live copy at most once per animation frame, the detailed copy once
// the adjustments have been still for a while, and the histogram only while its section is open.
import { DETAIL_DELAY_MS, HIST_DELAY_MS } from "./editorModel";

export interface RenderSchedulerOptions {
  renderLive: () => void;
  renderDetail: () => void;
  renderHistogram: () => void;
  histogramOpen: () => boolean;
  requestFrame?: (cb: () => void) => number;
  cancelFrame?: (id: number) => void;
}

export class RenderScheduler {
  private frame: number | null = null;
  private detailTimer: ReturnType<typeof setTimeout> | null = null;
  private histTimer: ReturnType<typeof setTimeout> | null = null;
  private readonly requestFrame: (cb: () => void) => number;
  private readonly cancelFrame: (id: number) => void;

  constructor(private readonly o: RenderSchedulerOptions) {
    this.requestFrame = o.requestFrame ?? ((cb) => window.requestAnimationFrame(cb));
    this.cancelFrame = o.cancelFrame ?? ((id) => window.cancelAnimationFrame(id));
  }

  /** The adjustments changed. */
  change(): void {
    if (this.frame !== null) this.cancelFrame(this.frame);
    this.frame = this.requestFrame(() => {
      this.frame = null;
      this.o.renderLive();
    });
    if (this.detailTimer !== null) clearTimeout(this.detailTimer);
    this.detailTimer = setTimeout(() => {
      this.detailTimer = null;
      // a frame still waiting (engines may hold frames back) would draw over the detailed copy
      if (this.frame !== null) {
        this.cancelFrame(this.frame);
        this.frame = null;
      }
      this.o.renderDetail();
    }, DETAIL_DELAY_MS);
    this.histogram();
  }

  /** The histogram is due (a change, or its section opened). */
  histogram(): void {
    if (this.histTimer !== null) clearTimeout(this.histTimer);
    this.histTimer = null;
    if (!this.o.histogramOpen()) return;
    this.histTimer = setTimeout(() => {
      this.histTimer = null;
      this.o.renderHistogram();
    }, HIST_DELAY_MS);
  }

  dispose(): void {
    if (this.frame !== null) this.cancelFrame(this.frame);
    if (this.detailTimer !== null) clearTimeout(this.detailTimer);
    if (this.histTimer !== null) clearTimeout(this.histTimer);
    this.frame = this.detailTimer = this.histTimer = null;
  }
}
