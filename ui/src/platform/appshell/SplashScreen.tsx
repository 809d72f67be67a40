// The splash over the first moments of the main window: at least 1 s from mount, then a 440 ms fade.
import { useEffect, useRef, useState } from "react";
import { appLogoUrl } from "../ui/logo";
import { startWindowDrag } from "../windowing";

/** Removes the splash of index.html (shown before the page's first script ran). */
export function hideBootSplash(doc: Document = document): void {
  doc.getElementById("boot-splash")?.remove();
  doc.getElementById("boot")?.remove();
}

export const SPLASH_MIN_MS = 1000;
export const SPLASH_FADE_MS = 440;

export interface SplashScreenProps {
  ready: boolean;
  onDone: () => void;
}

export function SplashScreen({ ready, onDone }: SplashScreenProps) {
  const mountedAt = useRef(Date.now());
  const [leaving, setLeaving] = useState(false);
  const done = useRef(onDone);
  done.current = onDone;

  useEffect(() => {
    if (!ready) return;
    let fade: ReturnType<typeof setTimeout> | undefined;
    const wait = setTimeout(
      () => {
        setLeaving(true);
        fade = setTimeout(() => done.current(), SPLASH_FADE_MS);
      },
      Math.max(0, SPLASH_MIN_MS - (Date.now() - mountedAt.current)),
    );
    return () => {
      clearTimeout(wait);
      if (fade !== undefined) clearTimeout(fade);
    };
  }, [ready]);

  return (
    <div
      className={leaving ? "splash-screen is-leaving" : "splash-screen"}
      data-testid="splash"
      onMouseDown={startWindowDrag}
    >
      <div className="splash-screen__glow" />
      <div className="splash-screen__body">
        <img className="splash-screen__logo" src={appLogoUrl} alt="" />
        <h1 className="splash-screen__title">Kestro Uploader</h1>
        <p className="splash-screen__tagline">Envio de fotos para galerias</p>
        <div className="splash-screen__bar">
          <span className="splash-screen__bar-fill" />
        </div>
      </div>
      <p className="splash-screen__footer">Kestro Lumivarda</p>
    </div>
  );
}
