/** The placeholder while a module loads: a spinner in the middle of the window. */
export function CenteredSpinner() {
  return (
    <div className="win-center">
      <span className="spinner" />
    </div>
  );
}
