// The one pixel pipeline of every editing screen and of the edit worker.
export {
  adjustmentGroups,
  adjustmentSliders,
  defaultAdjustments,
  neutralAutoParams,
  normalizeAdjustments,
  type AdjustmentGroup,
  type AdjustmentKey,
  type Adjustments,
  type AdjustmentSlider,
  type AutoParams,
  type SliderKey,
} from "./adjustments";
export { autoSliderDisplay, describeAdjustments, type AdjustmentLine, type SliderDisplay } from "./display";
export { computeHistogram, type Histogram } from "./histogram";
export { clamp01, hueOf, luma, skinStrength, smoothstep } from "./math";
export { addGrain, analyzeAutoParams, applyAdjustments, sharpen, type Pixels } from "./pipeline";
export { applySkinRetouch, boxBlurMask, boxBlurRgb, skinMask } from "./retouch";
