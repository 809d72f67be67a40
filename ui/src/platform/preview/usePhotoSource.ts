// Where the viewer's image comes from: in the shell the photo is downloaded into the native
// preview cache while the progress shows; in a browser (or when the download cannot be measured)
// the photo's own address is shown.
import { useEffect, useRef, useState } from "react";
import { downloadImageWithProgress, type ImageDownloadProgress } from "./download";
import { downloadDisplay } from "./transform";

export function usePhotoSource(url: string, inShell: boolean, onNewPhoto: () => void) {
  const [loading, setLoading] = useState(true);
  const [percent, setPercent] = useState<number | null>(0);
  const [mbps, setMbps] = useState(0);
  const [measureFailed, setMeasureFailed] = useState(false);
  const [src, setSrc] = useState<string | null>(null);
  const shownUrl = useRef<string | null>(null);
  const newPhoto = useRef(onNewPhoto);
  newPhoto.current = onNewPhoto;

  useEffect(() => {
    shownUrl.current = url;
    const current = () => shownUrl.current === url;
    setLoading(true);
    setMeasureFailed(false);
    setSrc(null);
    setPercent(0);
    setMbps(0);
    newPhoto.current();
    if (!inShell) {
      setSrc(url);
      setLoading(false);
      return;
    }
    const onProgress = (p: ImageDownloadProgress) => {
      if (!current()) return;
      const d = downloadDisplay(p);
      setPercent(d.percent);
      setMbps(d.mbps);
    };
    downloadImageWithProgress(url, onProgress).then(
      (asset) => {
        if (!current()) return;
        setSrc(asset);
        setLoading(false);
      },
      () => {
        if (!current()) return;
        setMeasureFailed(true);
        setSrc(url);
        setLoading(false);
      },
    );
  }, [url, inShell]);

  return { loading, percent, mbps, measureFailed, src };
}
