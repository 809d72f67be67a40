// The decorative stage behind the sign-in card: a grid, glows, an aurora, floating bubbles with
// line icons and graduation caps. Hidden from assistive technology.
import { useEffect, useState } from "react";
import { iconSet } from "../ui/icons";

const BUBBLE_ICONS = ["Image", "Cloud upload", "Graduated", "Calendar", "Star", "Send"];

function bubbleMask(name: string): string | undefined {
  const doc = iconSet.get(name);
  if (!doc) return undefined;
  return `url("data:image/svg+xml;utf8,${encodeURIComponent(doc.replace(/currentColor/g, "#000"))}")`;
}

function stageMayMove(): boolean {
  return document.visibilityState === "visible" && document.hasFocus();
}

/**
 * Whether the sign-in screen's decoration may move: only while the window is shown and has the
 * focus (a hidden, minimised or unfocused window keeps it still, so it costs nothing).
 */
export function useStageMotion(): boolean {
  const [moving, setMoving] = useState(stageMayMove);
  useEffect(() => {
    const update = () => setMoving(stageMayMove());
    document.addEventListener("visibilitychange", update);
    window.addEventListener("focus", update);
    window.addEventListener("blur", update);
    update();
    return () => {
      document.removeEventListener("visibilitychange", update);
      window.removeEventListener("focus", update);
      window.removeEventListener("blur", update);
    };
  }, []);
  return moving;
}

export function LoginStage() {
  return (
    <div className="stage" aria-hidden="true">
      <div className="stage__grid" />
      <div className="stage__glow stage__glow--a" />
      <div className="stage__glow stage__glow--b" />
      <div className="stage__aurora" />
      {BUBBLE_ICONS.map((name, i) => {
        const mask = bubbleMask(name);
        return (
          <div key={name} className={`stage__bubble stage__bubble--${i + 1}`}>
            <span
              className="stage__bubble-icon"
              style={mask ? { WebkitMaskImage: mask, maskImage: mask } : undefined}
            />
          </div>
        );
      })}
      {[1, 2, 3, 4].map((n) => (
        <svg key={n} className={`stage__cap stage__cap--${n}`} viewBox="0 0 64 48">
          <path d="M32 6 60 18 32 30 4 18Z" fill="currentColor" opacity=".85" />
          <path d="M16 24v10c0 4 7.2 8 16 8s16-4 16-8V24L32 31Z" fill="currentColor" opacity=".6" />
          <path d="M56 20v14" stroke="currentColor" strokeWidth="2.5" strokeLinecap="round" />
        </svg>
      ))}
    </div>
  );
}
