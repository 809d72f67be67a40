export * from "./icons";
export { ToastProvider, useToast, TOAST_LIFETIME_MS, type Toast, type ToastKind, type ToastApi } from "./Toast";
export { ConfirmModal, isConfirmTextOk, type ConfirmModalProps } from "./ConfirmModal";
export { ImageWithFallback, type ImageWithFallbackProps } from "./ImageWithFallback";
export { appLogoUrl } from "./logo";
export { formatBytes, formatDate, initialsOf, resolveDashboardUrl, resolveApiUrl } from "./format";
