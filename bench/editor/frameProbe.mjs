// Page-side measurement of the editor during a simulated slider drag: every animation-frame
// callback is timed, and the drag moves the slider once per frame.

/** Script run in the page: drags the slider `key` through `steps` positions, one per frame, and
 *  answers the durations of the callbacks that drew (over 0.5 ms), of the page's handling of each
 *  move (the input event, with the re-render it causes) and how many frames passed. */
export const DRAG_SCRIPT = `
  const [key, steps, done] = arguments;
  const orig = window.__feOrigRaf || (window.__feOrigRaf = window.requestAnimationFrame.bind(window));
  const draws = [];
  const inputs = [];
  let frame = 0;
  const t0 = performance.now();
  window.requestAnimationFrame = (cb) => orig((t) => {
    const t0 = performance.now();
    cb(t);
    const d = performance.now() - t0;
    if (d > 0.5) draws.push({ d, frame });
  });
  const el = document.querySelector('#fe-' + key);
  const setter = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set;
  const lo = Number(el.min), hi = Number(el.max);
  const tick = () => {
    frame++;
    if (frame > steps) {
      const tEnd = performance.now();
      // let the last frame and the detailed render pass
      setTimeout(() => { window.requestAnimationFrame = orig; done({ draws, inputs, frames: steps, ms: tEnd - t0 }); }, 400);
      return;
    }
    const v = Math.round(lo + ((hi - lo) * (frame % 40)) / 40);
    setter.call(el, String(v));
    const ti = performance.now();
    el.dispatchEvent(new Event('input', { bubbles: true }));
    inputs.push(performance.now() - ti);
    orig(tick);
  };
  orig(tick);
`;

/** Clicks the look named `name` in the preset group `group` (opening the group). */
export const LOOK_SCRIPT = `
  const [group, name, done] = arguments;
  const sec = () => document.querySelector('[data-section="pt:' + group + '"]');
  if (sec().classList.contains('is-collapsed')) sec().querySelector('.fe-section__head').click();
  const tryClick = () => {
    const b = [...sec().querySelectorAll('.fe-look')].find((x) => x.textContent.trim() === name);
    if (!b) return setTimeout(tryClick, 20);
    b.click();
    done(true);
  };
  tryClick();
`;

export const quantile = (xs, q) => {
  const s = [...xs].sort((a, b) => a - b);
  return s.length ? s[Math.min(s.length - 1, Math.floor(q * (s.length - 1) + 0.5))] : NaN;
};

/** Script run in the page: the pipeline alone on a 1400×933 photo-like buffer once per animation
 *  frame for `frames` frames (the buffer made outside the timing), answering each run's ms. Its
 *  p95 is what the machine lets a frame of that work take here, beside the drag's. */
export const PIPELINE_FRAMES_SCRIPT = `
  const [adj, look, auto, frames, done] = arguments;
  const raf = window.__feOrigRaf || window.requestAnimationFrame.bind(window);
  import('/assets/edit-probe.js').then(() => {
    const probe = window.__kestroEditProbe;
    const mp = (1400 * 933) / 1e6;
    const ms = [];
    const tick = () => {
      if (ms.length >= frames) return done(ms);
      ms.push(probe.timeAdjustments(1400, 933, adj, auto, 1, look) * mp);
      raf(tick);
    };
    raf(tick);
  });
`;
