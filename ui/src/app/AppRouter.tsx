// The router: the screens of the route table (routes.tsx) inside the layout or as print views of
// their own, an address that names no screen, and the page title of the screen on show.
import { Suspense, useEffect, type ReactNode } from "react";
import { HashRouter, Link, useLocation, useRoutes, type RouteObject } from "react-router-dom";
import { AppLayout, ScreenBoundary } from "./Layout";
import { screenRoutes, screenTitle, type ScreenRoute } from "./routes";
import { setScreenTitle } from "../lib/pageTitle";

export function Placeholder() {
  return <div className="p-8 text-center text-muted-foreground">This screen is not available yet.</div>;
}

/** Shown inside the layout for an address that names no screen. */
export function NotFound() {
  return (
    <div className="p-8 text-center">
      <div className="text-muted-foreground">Page not found.</div>
      <Link
        to="/"
        className="mt-3 inline-block rounded-sm font-medium text-primary underline-offset-4 hover:underline focus-visible:outline-2 focus-visible:outline-offset-2 focus-visible:outline-ring"
      >
        Go to the dashboard
      </Link>
    </div>
  );
}

function PrintLoading() {
  return <div className="flex h-full min-h-40 items-center justify-center text-muted-foreground">Loading…</div>;
}

function PrintView({ children }: { children: ReactNode }) {
  return (
    <ScreenBoundary>
      <Suspense fallback={<PrintLoading />}>{children}</Suspense>
    </ScreenBoundary>
  );
}

function element(route: ScreenRoute): ReactNode {
  const C = route.screen.component ?? Placeholder;
  const el = route.kind ? <C key={route.kind} kind={route.kind} /> : <C />;
  return route.frame === "print" ? <PrintView>{el}</PrintView> : el;
}

// Each route carries its screen's name as its handle (read by the tests).
export function buildRoutes(): RouteObject[] {
  const child = (r: ScreenRoute): RouteObject =>
    r.path === "/"
      ? { index: true, element: element(r), handle: r.screen.name }
      : { path: r.path.slice(1), element: element(r), handle: r.screen.name };
  return [
    {
      path: "/",
      element: <AppLayout />,
      handle: "AppLayout",
      children: [...screenRoutes.filter((r) => r.frame === "layout").map(child), { path: "*", element: <NotFound /> }],
    },
    ...screenRoutes
      .filter((r) => r.frame === "print")
      .map((r) => ({ path: r.path, element: element(r), handle: r.screen.name })),
  ];
}

let routes: RouteObject[] | null = null;

function RoutedScreens() {
  routes ??= buildRoutes();
  const { pathname } = useLocation();
  useEffect(() => setScreenTitle(screenTitle(pathname)), [pathname]);
  return useRoutes(routes);
}

export function AppRouter() {
  return (
    <HashRouter>
      <RoutedScreens />
    </HashRouter>
  );
}
