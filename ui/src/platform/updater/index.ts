// Self-update: the shell operations, the provider with its dialog and the hooks of the buttons.
export {
  ALREADY_INSTALLING,
  checkForUpdate,
  downloadAndInstallUpdate,
  progressFolder,
  relaunchApp,
  type UpdateInfo,
  type UpdateProgress,
} from "./updates";
export {
  UpdaterProvider,
  useUpdateCheck,
  useUpdater,
  type UpdaterOps,
  type UpdaterStatus,
  type UpdaterValue,
} from "./UpdaterProvider";
