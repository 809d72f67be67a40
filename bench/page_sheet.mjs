// A style sheet added to the page of a bench's window, to try what its painting costs. A constructed
// sheet: the page's content policy ignores a <style> element added from outside.

/** Adds the sheet to the window's page; answers a function that takes it away again. */
export async function addPageSheet(app, css) {
  const id = await app.execute(
    `const s = new CSSStyleSheet();
     s.replaceSync(arguments[0]);
     const id = (window.__benchSheetCount = (window.__benchSheetCount ?? 0) + 1);
     (window.__benchSheets ??= new Map()).set(id, s);
     document.adoptedStyleSheets = [...document.adoptedStyleSheets, s];
     return id;`,
    [css],
  );
  return () =>
    app.execute(
      `const s = window.__benchSheets.get(arguments[0]);
       window.__benchSheets.delete(arguments[0]);
       document.adoptedStyleSheets = document.adoptedStyleSheets.filter((x) => x !== s);`,
      [id],
    );
}
