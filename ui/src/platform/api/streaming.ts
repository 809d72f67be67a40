// The streaming service's storage figure, read by the settings' account pane and the video console.
import { pathOf, STREAMING_ROUTES } from "./contract.mjs";
import { apiRequest } from "./request";

export interface StreamingStorageUsage {
  usage: { totalBytes: number; items: number; sourceBytes: number; renditionsBytes: number };
}

export const getStreamingStorageUsage = () =>
  apiRequest<StreamingStorageUsage>(pathOf(STREAMING_ROUTES.storageUsage), { streaming: true });
