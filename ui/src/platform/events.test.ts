import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { installFakeShell, type FakeShell } from "../test/fakeShell";
import * as ev from "./events";

type Subscriber = (cb: (p: unknown) => void) => Promise<ev.Unsubscribe>;

let shell: FakeShell;
beforeEach(() => {
  shell = installFakeShell();
});
afterEach(() => shell.uninstall());

// [event, subscriber, payloads that reach the listener (with what it receives), payloads dropped]
const table: Array<[string, Subscriber, Array<[unknown, unknown]>, unknown[]]> = [
  [
    ev.PREVIEW_SET,
    ev.onPreviewSet as Subscriber,
    [
      [
        { url: "http://x/f.jpg", nome: "f" },
        { url: "http://x/f.jpg", nome: "f" },
      ],
    ],
    [{}, { url: "" }, null, "http://x"],
  ],
  [
    ev.FACIAL_CHANGED,
    ev.onFacialChanged as Subscriber,
    [
      [{ galeriaId: 7 }, { galeriaId: 7 }],
      [{ galeriaId: 0 }, { galeriaId: 0 }],
    ],
    [{ galeriaId: "7" }, {}, null, [7]],
  ],
  [
    ev.DELIVERY_CONFIG_CHANGED,
    ev.onDeliveryConfigChanged as Subscriber,
    [[{ config: [{ dias: 3 }] }, { config: [{ dias: 3 }] }]],
    [{ config: [] }, { config: {} }, {}, null],
  ],
  [ev.GALLERY_CREATED, ev.onGalleryCreated as Subscriber, [[{ id: 12 }, { id: 12 }]], [{ id: "12" }, {}, null]],
  [ev.GALLERY_UPDATED, ev.onGalleryUpdated as Subscriber, [[{ id: 3 }, { id: 3 }]], [{ id: null }, undefined]],
  [
    ev.PHOTO_REMOVED,
    ev.onPhotoRemoved as Subscriber,
    [
      [
        { galeriaId: 4, fotoId: 9 },
        { galeriaId: 4, fotoId: 9 },
      ],
    ],
    [{ galeriaId: 4, fotoId: 0 }, { galeriaId: 0, fotoId: 9 }, { galeriaId: 4 }, null],
  ],
  [ev.SELECTION_CREATED, ev.onSelectionCreated as Subscriber, [[{ id: 5 }, { id: 5 }]], [{ id: "5" }]],
  [
    ev.SELECTION_CHANGED,
    ev.onSelectionChanged as Subscriber,
    [
      [{ id: 5 }, { id: 5, deleted: false }],
      [
        { id: 5, deleted: 1 },
        { id: 5, deleted: true },
      ],
    ],
    [{ id: "5", deleted: true }, {}],
  ],
  [ev.DELIVERY_CREATED, ev.onDeliveryCreated as Subscriber, [[{ id: 8 }, { id: 8 }]], [{ id: NaN }, {}]],
  [
    ev.LTV_VIDEO_CHANGED,
    ev.onLtvVideoChanged as Subscriber,
    [
      [
        { id: 2, deleted: true },
        { id: 2, deleted: true },
      ],
    ],
    [{ deleted: true }],
  ],
  [ev.THEME_CHANGED, ev.onThemeChanged as Subscriber, [[{ pref: "dark" }, { pref: "dark" }]], [{}, { pref: "" }, null]],
  [
    ev.API_TIER_CHANGED,
    ev.onApiTierChanged as Subscriber,
    [
      [
        { tier: 2, base: "b" },
        { tier: 2, base: "b" },
      ],
    ],
    [null, undefined, "tier 2"],
  ],
];

describe("event payload checks", () => {
  it.each(table)("%s passes good payloads and drops bad ones", async (name, subscribe, good, bad) => {
    const received: unknown[] = [];
    const stop = await subscribe((p) => received.push(p));
    for (const payload of bad) shell.deliver(name, payload);
    expect(received).toEqual([]);
    for (const [payload] of good) shell.deliver(name, payload);
    expect(received).toEqual(good.map(([, got]) => got));
    stop();
    shell.deliver(name, good[0][0]);
    expect(received).toHaveLength(good.length);
    expect(shell.listenerCount(name)).toBe(0);
  });

  it.each([
    [ev.PRODUCTION_CHANGED, ev.onProductionChanged],
    [ev.AGENDA_CHANGED, ev.onAgendaChanged],
    [ev.SIGN_OUT, ev.onSignOut],
    [ev.LTV_VIDEO_CREATED, ev.onLtvVideoCreated],
    [ev.LTV_CATEGORY_SAVED, ev.onLtvCategorySaved],
    [ev.API_TIER_FORCE_PRIMARY, ev.onApiTierForcePrimary],
  ])("%s needs no payload", async (name, subscribe) => {
    const cb = vi.fn();
    await subscribe(cb);
    shell.deliver(name, undefined);
    shell.deliver(name, {});
    expect(cb).toHaveBeenCalledTimes(2);
  });
});

describe("emitters", () => {
  it.each<[() => Promise<void>, string, unknown]>([
    [() => ev.emitFacialChanged(7), "uploader:facial-changed", { galeriaId: 7 }],
    [() => ev.emitProductionChanged(), "uploader:producao-changed", {}],
    [() => ev.emitDeliveryConfigChanged([{ a: 1 }]), "uploader:delivery-changed", { config: [{ a: 1 }] }],
    [() => ev.emitGalleryCreated(1), "uploader:galeria-created", { id: 1 }],
    [() => ev.emitGalleryUpdated(2), "uploader:galeria-updated", { id: 2 }],
    [() => ev.emitPhotoRemoved(3, 4), "uploader:foto-removida", { galeriaId: 3, fotoId: 4 }],
    [() => ev.emitSelectionCreated(5), "uploader:selecao-created", { id: 5 }],
    [() => ev.emitSelectionChanged(6), "uploader:selecao-changed", { id: 6, deleted: false }],
    [() => ev.emitSelectionChanged(6, true), "uploader:selecao-changed", { id: 6, deleted: true }],
    [() => ev.emitDeliveryCreated(7), "uploader:entrega-created", { id: 7 }],
    [() => ev.emitAgendaChanged(), "uploader:agenda-changed", {}],
    [() => ev.emitSignOut(), "uploader:signout", {}],
    [() => ev.emitLtvVideoCreated(), "uploader:ltv-video-created", {}],
    [() => ev.emitLtvVideoChanged(8), "uploader:ltv-video-changed", { id: 8, deleted: false }],
    [() => ev.emitLtvCategorySaved(), "uploader:ltv-categoria-salva", {}],
    [() => ev.emitThemeChanged("dark"), "uploader:theme-changed", { pref: "dark" }],
    [() => ev.emitApiTierChanged(2, "https://b"), "uploader:api-tier-changed", { tier: 2, base: "https://b" }],
    [() => ev.emitApiTierForcePrimary(), "uploader:api-tier-force-primary", {}],
  ])("%#: sends %s", async (emitIt, name, payload) => {
    await emitIt();
    expect(shell.emitted).toEqual([{ event: name, payload }]);
  });

  it("a failing broadcast resolves quietly", async () => {
    shell.failEmit = true;
    await expect(ev.emitSignOut()).resolves.toBeUndefined();
  });

  it("a failing subscription gives a do-nothing unsubscribe", async () => {
    shell.failListen = true;
    const stop = await ev.onSignOut(() => {});
    expect(() => stop()).not.toThrow();
  });
});

describe("outside the desktop shell", () => {
  it("sends and receives nothing", async () => {
    const events = window.__KESTRO_EVENTS__!;
    shell.uninstall();
    const emitSpy = vi.spyOn(events, "emit");
    const listenSpy = vi.spyOn(events, "listen");
    const cb = vi.fn();
    const stop = await ev.onGalleryCreated(cb);
    await ev.emitGalleryCreated(1);
    expect(emitSpy).not.toHaveBeenCalled();
    expect(listenSpy).not.toHaveBeenCalled();
    expect(cb).not.toHaveBeenCalled();
    expect(() => stop()).not.toThrow();
  });
});
