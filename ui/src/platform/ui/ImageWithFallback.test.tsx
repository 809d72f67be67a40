import { fireEvent, render, screen } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import { iconSet } from "./icons";
import { ImageWithFallback } from "./ImageWithFallback";

// the markup as the DOM serialises it (self-closing tags come back with end tags)
const dom = (html: string | undefined) => {
  const d = document.createElement("div");
  d.innerHTML = html ?? "";
  return d.innerHTML;
};

describe("ImageWithFallback", () => {
  it("shows the fallback for a failed source and tries a new source again", () => {
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    const { rerender, container } = render(
      <ImageWithFallback src="http://x/a.jpg" alt="Capa" className="cover" fallback={<b>AB</b>} />,
    );
    fireEvent.error(container.querySelector("img")!);
    expect(warn).toHaveBeenCalledWith("[Img] Falha ao carregar imagem:", "http://x/a.jpg");
    const fb = screen.getByRole("img", { name: "Capa" });
    expect(fb.tagName).toBe("SPAN");
    expect(fb.className).toBe("img-fallback cover");
    expect(fb.textContent).toBe("AB");

    rerender(<ImageWithFallback src="http://x/b.jpg" alt="Capa" className="cover" fallback={<b>AB</b>} />);
    const img = container.querySelector("img")!;
    expect(img.getAttribute("src")).toBe("http://x/b.jpg");
    expect(img.className).toBe("cover");
    warn.mockRestore();
  });

  it.each([undefined, null, ""])("without a source (%j) shows the image icon at 22 px", (src) => {
    const { container } = render(<ImageWithFallback src={src} alt="Foto" />);
    const fb = screen.getByRole("img", { name: "Foto" });
    expect(fb.className).toBe("img-fallback");
    const icon = container.querySelector(".svg-icon") as HTMLElement;
    expect(icon.innerHTML).toBe(dom(iconSet.get("Image")));
    expect(icon.style.width).toBe("22px");
  });

  it("passes other image attributes through", () => {
    const { container } = render(<ImageWithFallback src="http://x/c.jpg" alt="" loading="lazy" draggable={false} />);
    const img = container.querySelector("img")!;
    expect(img.getAttribute("loading")).toBe("lazy");
    expect(img.getAttribute("draggable")).toBe("false");
  });
});
