// A stand-in for the front end's command table in screen tests: one mock per method the test
// names, taking the real method's arguments and answering the real method's result type
// (records.ts). An answer may leave out fields the test does not look at, but it cannot carry
// a field or a type the core never sends. Use it from a module mock:
//   const api = fakeApi("listEmployees", "createEmployee");
//   vi.mock("../../lib/api", () => ({ api }));
import { vi, type Mock } from "vitest";
import type { Api } from "../lib/api";

/** A value of T whose record fields, at any depth, may be left out. */
export type Partly<T> = T extends (infer E)[]
  ? Partly<E>[]
  : T extends object
    ? { [K in keyof T]?: Partly<T[K]> }
    : T;

/** What a fake answers for a method: its result, in part. */
export type Answer<P extends keyof Api> = Partly<Awaited<ReturnType<Api[P]>>>;

export type FakeApi<K extends keyof Api> = {
  [P in K]: Mock<(...args: Parameters<Api[P]>) => Promise<Answer<P>>>;
};

export function fakeApi<K extends keyof Api>(...names: K[]): FakeApi<K> {
  return Object.fromEntries(names.map((n) => [n, vi.fn()])) as unknown as FakeApi<K>;
}

/** Forgets every recorded call and answer of the fake's methods. */
export function resetFakes(fake: Record<string, Mock>): void {
  Object.values(fake).forEach((f) => f.mockReset());
}
