// Buttons of a frameless window: minimise, maximise (optional) and close, which quits the app.
import { minimizeMainWindow, quitApp, toggleMaximizeMainWindow } from "./mainWindow";

export interface WindowControlsProps {
  maximize?: boolean;
  className?: string;
}

export function WindowControls({ maximize = false, className }: WindowControlsProps) {
  return (
    <div className={className ? `win-ctrl ${className}` : "win-ctrl"}>
      <button
        type="button"
        className="win-ctrl__btn"
        title="Minimizar"
        aria-label="Minimizar"
        onClick={() => void minimizeMainWindow()}
      >
        <svg viewBox="0 0 12 12" width="12" height="12" aria-hidden="true">
          <path d="M2 6h8" stroke="currentColor" strokeWidth="1.4" strokeLinecap="round" />
        </svg>
      </button>
      {maximize && (
        <button
          type="button"
          className="win-ctrl__btn"
          title="Maximizar"
          aria-label="Maximizar"
          onClick={() => void toggleMaximizeMainWindow()}
        >
          <svg viewBox="0 0 12 12" width="12" height="12" aria-hidden="true">
            <rect x="2.5" y="2.5" width="7" height="7" rx="1" fill="none" stroke="currentColor" strokeWidth="1.3" />
          </svg>
        </button>
      )}
      <button
        type="button"
        className="win-ctrl__btn win-ctrl__btn--close"
        title="Fechar"
        aria-label="Fechar"
        onClick={() => void quitApp()}
      >
        <svg viewBox="0 0 12 12" width="12" height="12" aria-hidden="true">
          <path d="M3 3l6 6M9 3l-6 6" stroke="currentColor" strokeWidth="1.4" strokeLinecap="round" />
        </svg>
      </button>
    </div>
  );
}
