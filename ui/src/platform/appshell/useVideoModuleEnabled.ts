import { getTenantModules } from "../auth/authApi";
import { useResource } from "../ui/useResource";

/** False at first, then whether the tenant has the video product; a failure leaves false. */
export function useVideoModuleEnabled(): boolean {
  const { data } = useResource(async () => Boolean((await getTenantModules()).possui_lumivarda_tv), [], {
    initial: false,
  });
  return data;
}
