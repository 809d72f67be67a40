// Build settings of the page: the addresses of the outside services. A build for real servers sets
// them through VITE_KESTRO_* variables; without them the page talks to the loopback fakes
// (e2e/fakes/server.mjs on the fixed ports of config/ports.json), the embedded default of a
// development build.
import fakePorts from "../../../config/ports.json";

function setting(value: string | undefined, fallback: string): string {
  const v = (value ?? "").trim();
  return (v || fallback).replace(/\/+$/, "");
}

const env = import.meta.env;
const fake = (port: number) => `http://127.0.0.1:${port}`;

/** The four ordered base addresses of the backend API (tier number = position + 1). */
export const apiTierBases: readonly string[] = Object.freeze([
  setting(env.VITE_KESTRO_API_BASE_1, fake(fakePorts.api[0])),
  setting(env.VITE_KESTRO_API_BASE_2, fake(fakePorts.api[1])),
  setting(env.VITE_KESTRO_API_BASE_3, fake(fakePorts.api[2])),
  setting(env.VITE_KESTRO_API_BASE_4, fake(fakePorts.api[3])),
]);

/** The company's studio dashboard site (public site): avatars, public delivery links. */
export const dashboardBase: string = setting(env.VITE_KESTRO_PUBLIC_SITE, fake(fakePorts.site));

/** The video-streaming service of the video product. */
export const streamingBase: string = setting(env.VITE_KESTRO_STREAMING_BASE, fake(fakePorts.streaming));

/** The speed-test service ("/__up", "/__down"). */
export const speedTestBase: string = setting(env.VITE_KESTRO_SPEEDTEST_BASE, fake(fakePorts.speedtest));
