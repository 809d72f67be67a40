// The company's library of invitation layouts: company models and class layouts listed, opened in
// the editor, created, copied, imported from a layout file or an art image, exported, deleted and
// saved.
import { BibliotecaEditor } from "./BibliotecaEditor";
import { BibliotecaLista } from "./BibliotecaLista";
import { useBiblioteca } from "./useBiblioteca";
import "./layout.css";

export { libraryOrder, shortDate, type FiltroBiblioteca } from "./libraryOrder";

export function ConviteBiblioteca({ tenantId, onBack }: { tenantId: string; onBack: () => void }) {
  const b = useBiblioteca(tenantId, onBack);
  return b.aberto ? <BibliotecaEditor aberto={b.aberto} b={b} /> : <BibliotecaLista b={b} />;
}
