/**
 * The message a failure carries, or `fallback` when it carries none. An Error, or any object
 * with a non-empty string `message` (what the shell's commands and the API client throw), gives
 * its message; anything else (a bare string, null, an empty message) gives `fallback`.
 * For texts users read about network, decoding or shell failures use `userMessage`, which
 * also turns the libraries' English into Portuguese.
 */
export function errorMessage(err: unknown, fallback: string): string {
  if (err && typeof err === "object" && "message" in err) {
    const message = (err as { message: unknown }).message;
    if (typeof message === "string" && message) return message;
  }
  return fallback;
}
