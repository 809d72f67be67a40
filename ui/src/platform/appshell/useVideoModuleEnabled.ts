import { useEffect, useState } from "react";
import { getTenantModules } from "../auth/authApi";

/** False at first, then whether the tenant has the video product; a failure leaves false. */
export function useVideoModuleEnabled(): boolean {
  const [enabled, setEnabled] = useState(false);
  useEffect(() => {
    let alive = true;
    getTenantModules()
      .then((m) => {
        if (alive) setEnabled(Boolean(m.possui_lumivarda_tv));
      })
      .catch(() => {});
    return () => {
      alive = false;
    };
  }, []);
  return enabled;
}
