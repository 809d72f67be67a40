// Root of every child window: its own providers around the view named by the page address.
import { ToastProvider } from "./ui/Toast";

export interface ChildWindowRootProps {
  view: string;
}

function ChildView({ view }: ChildWindowRootProps) {
  switch (view) {
    default:
      return <div className="win-center win-msg">Tela desconhecida.</div>;
  }
}

export function ChildWindowRoot({ view }: ChildWindowRootProps) {
  return (
    <ToastProvider>
      <ChildView view={view} />
    </ToastProvider>
  );
}
