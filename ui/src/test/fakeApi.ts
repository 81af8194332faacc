// A stand-in for the front end's command table in screen tests: one mock per method the test
// names, taking the real method's arguments; answers are left loose so that a test can hand
// back just the fields it looks at. Use it from a module mock:
//   const api = fakeApi("listEmployees", "createEmployee");
//   vi.mock("../../lib/api", () => ({ api }));
import { vi, type Mock } from "vitest";
import type { Api } from "../lib/api";

export type FakeApi<K extends keyof Api> = { [P in K]: Mock<(...args: Parameters<Api[P]>) => Promise<any>> };

export function fakeApi<K extends keyof Api>(...names: K[]): FakeApi<K> {
  return Object.fromEntries(names.map((n) => [n, vi.fn()])) as unknown as FakeApi<K>;
}

/** Forgets every recorded call and answer of the fake's methods. */
export function resetFakes(fake: Record<string, Mock>): void {
  Object.values(fake).forEach((f) => f.mockReset());
}
