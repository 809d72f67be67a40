// Build settings of the page: the addresses of the outside services. A build for real servers sets
// them through VITE_KESTRO_* variables; without them the page talks to the loopback fakes
// (e2e/fakes/server.mjs on its default ports), the embedded default of a development build.

function setting(value: string | undefined, fallback: string): string {
  const v = (value ?? "").trim();
  return (v || fallback).replace(/\/+$/, "");
}

const env = import.meta.env;

/** The four ordered base addresses of the backend API (tier number = position + 1). */
export const apiTierBases: readonly string[] = Object.freeze([
  setting(env.VITE_KESTRO_API_BASE_1, "http://127.0.0.1:47801"),
  setting(env.VITE_KESTRO_API_BASE_2, "http://127.0.0.1:47802"),
  setting(env.VITE_KESTRO_API_BASE_3, "http://127.0.0.1:47803"),
  setting(env.VITE_KESTRO_API_BASE_4, "http://127.0.0.1:47804"),
]);

/** The company's studio dashboard site (public site): avatars, public delivery links. */
export const dashboardBase: string = setting(env.VITE_KESTRO_PUBLIC_SITE, "http://127.0.0.1:47809");

/** The video-streaming service of the video product. */
export const streamingBase: string = setting(env.VITE_KESTRO_STREAMING_BASE, "http://127.0.0.1:47806");

/** The speed-test service ("/__up", "/__down"). */
export const speedTestBase: string = setting(env.VITE_KESTRO_SPEEDTEST_BASE, "http://127.0.0.1:47807");
