// Page-side measurement of the editor during a simulated slider drag: every animation-frame
// callback is timed, and the drag moves the slider once per frame.

/** Script run in the page: drags the slider `key` through `steps` positions, one per frame, and
 *  answers the durations of the callbacks that drew (over 0.5 ms) and how many frames passed. */
export const DRAG_SCRIPT = `
  const [key, steps, done] = arguments;
  const orig = window.__feOrigRaf || (window.__feOrigRaf = window.requestAnimationFrame.bind(window));
  const draws = [];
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
      setTimeout(() => { window.requestAnimationFrame = orig; done({ draws, frames: steps, ms: tEnd - t0 }); }, 400);
      return;
    }
    const v = Math.round(lo + ((hi - lo) * (frame % 40)) / 40);
    setter.call(el, String(v));
    el.dispatchEvent(new Event('input', { bubbles: true }));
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
