import { describe, expect, it } from "vitest";
import { errorText } from "./errorText";

describe("errorText", () => {
  it.each([
    ["a script error shows its message alone", new Error("could not load image"), "could not load image"],
    ["so does one of another kind", new TypeError("Failed to fetch"), "Failed to fetch"],
    ["a reader's error shows its message", new DOMException("The file could not be read.", "NotReadableError"), "The file could not be read."],
    ["a reader's error without a message shows its name", new DOMException("", "NotReadableError"), "NotReadableError"],
    ["an error already turned into text loses the script's prefix", String(new Error("could not load image")), "could not load image"],
    ["the core's texts stay as they are", "database error: Query returned no rows", "database error: Query returned no rows"],
    ["a prefix inside the text stays", "Couldn't save: Error: x", "Couldn't save: Error: x"],
    ["anything else is its text", 42, "42"],
  ])("%s", (_what, err, text) => {
    expect(errorText(err)).toBe(text);
  });
});
