// The frame of every in-layout screen: the "Skip to content" link, the sidebar with the shop's
// mark and the navigation, the update banner, the top bar (search, theme toggle, signed-in
// employee, sign-out) and the main area, which shows the routed screen or, when the employee may
// not use it, the no-access view.
import { Component, Suspense, useEffect, useLayoutEffect, useRef, type ErrorInfo, type ReactNode, type RefObject } from "react";
import { Link, Outlet, useLocation, useNavigationType } from "react-router-dom";
import { Lock, LogOut, Moon, Sun } from "lucide-react";
import { useApp } from "./appContext";
import { cn } from "../lib/cn";
import { landFocus, lastFocusedControl, noteFocusedControl } from "../lib/focusLanding";
import { useTheme } from "../lib/theme";
import { GlobalSearch } from "./GlobalSearch";
import { canOpenPath, isCurrentEntry, visibleNavItems } from "./routes";
import { UpdateBanner } from "../features/updates/UpdateBanner";
import { Avatar, Button, LogoMark } from "../components/ui";

interface BoundaryState {
  error: unknown;
}

/** Shows an error thrown while a screen loads or renders in place of that screen. */
class ScreenErrorBoundary extends Component<{ children: ReactNode }, BoundaryState> {
  state: BoundaryState = { error: null };

  static getDerivedStateFromError(error: unknown): BoundaryState {
    return { error: error ?? "Unknown error" };
  }

  componentDidCatch(error: unknown, info: ErrorInfo) {
    console.error("screen failed", error, info.componentStack);
  }

  render() {
    if (this.state.error === null) return this.props.children;
    const e = this.state.error;
    return (
      <div className="p-8 text-center">
        <div className="text-lg font-medium text-danger">Something went wrong</div>
        <div className="mt-2 text-muted-foreground" data-selectable>
          {e instanceof Error ? e.message : String(e)}
        </div>
      </div>
    );
  }
}

/** Resets the error view when the path changes, so another screen can be opened. */
export function ScreenBoundary({ children }: { children: ReactNode }) {
  const { pathname } = useLocation();
  return <ScreenErrorBoundary key={pathname}>{children}</ScreenErrorBoundary>;
}

export function MainLoading() {
  return <div className="flex h-full items-center justify-center text-muted-foreground">Loading…</div>;
}

function NoAccess() {
  return (
    <div className="flex h-full flex-col items-center justify-center text-center">
      <div className="mb-4 flex h-14 w-14 items-center justify-center rounded-full bg-surface-muted">
        <Lock className="h-6 w-6 text-muted-foreground" aria-hidden="true" />
      </div>
      <div className="text-lg font-medium">No access to this area</div>
      <div className="mt-1 max-w-sm text-muted-foreground">Ask the owner to grant you access in Settings → Staff.</div>
    </div>
  );
}

export function Sidebar() {
  const { currentUser, settings } = useApp();
  const { pathname } = useLocation();
  const logo = typeof settings.logo === "string" && settings.logo.startsWith("data:image/") ? settings.logo : "";
  const name = settings.shop_name || "Tavrel";
  // Where the room is narrow (a small window, a large display size) the sidebar is a rail of
  // icons: the shop's name and the entries' labels are left out of sight, the labels stay the
  // entries' accessible names and show as their tooltips.
  return (
    <aside aria-label="Sidebar" className="flex w-60 shrink-0 flex-col border-r border-border bg-surface max-lg:w-18">
      <div className="flex h-16 shrink-0 items-center gap-2.5 px-5 max-lg:justify-center max-lg:px-2" title={name}>
        {logo ? (
          <img src={logo} alt="" className="max-h-10 max-w-10 shrink-0 object-contain" />
        ) : (
          <LogoMark className="h-9 w-9 shrink-0 rounded-lg" />
        )}
        <span className="min-w-0 truncate text-lg font-semibold max-lg:sr-only">{name}</span>
      </div>
      {/* The entries scroll only when the window is too short for all of them (a large display
          scale on a small screen); otherwise the sidebar stays still. The small padding keeps the
          focus outline of the first and last entry inside the scrolling box. */}
      <nav className="relative flex min-h-0 flex-col gap-1 overflow-y-auto px-3 py-1 max-lg:px-2">
        {visibleNavItems(currentUser).map((item) => {
          const current = isCurrentEntry(item.path, pathname);
          const Icon = item.icon;
          return (
            <Link
              key={item.path}
              to={item.path}
              title={item.label}
              aria-current={current ? "page" : undefined}
              className={cn(
                "flex items-center gap-3 rounded-md px-3 py-2.5 text-base font-medium transition-colors max-lg:justify-center",
                "focus-visible:outline-2 focus-visible:outline-offset-2 focus-visible:outline-ring",
                current ? "bg-primary/10 text-primary" : "text-muted-foreground hover:bg-surface-muted hover:text-foreground",
              )}
            >
              <Icon className="h-5 w-5 shrink-0" aria-hidden="true" />
              <span className="max-lg:sr-only">{item.label}</span>
            </Link>
          );
        })}
      </nav>
    </aside>
  );
}

function TopBar() {
  const { currentUser, signOut } = useApp();
  const { resolvedDark, toggleTheme } = useTheme();
  // The bar gives way in this order as its room shrinks (a narrow window or a large display
  // scale): the search box narrows from 28rem to 8rem, then the employee's name is cut with an
  // ellipsis, then the name is left out (the avatar keeps it as its tooltip), and last the
  // spacing tightens and the search box takes what is left. The buttons never move out of the
  // bar. The widths are those of the bar itself, so they hold at every display scale.
  return (
    <header className="app-topbar @container shrink-0 border-b border-border bg-surface">
      <div className="flex h-16 items-center gap-4 px-6 @max-[22rem]:gap-2 @max-[22rem]:px-3">
        <div className="min-w-32 max-w-md flex-1 @max-[22rem]:min-w-0">
          <GlobalSearch />
        </div>
        <div className="ml-auto flex min-w-0 shrink-0 items-center gap-4 @max-[22rem]:gap-2 @min-[27rem]:shrink">
          <Button variant="ghost" size="sm" aria-label="Toggle theme" onClick={toggleTheme}>
            {resolvedDark ? <Sun className="h-5 w-5" aria-hidden="true" /> : <Moon className="h-5 w-5" aria-hidden="true" />}
          </Button>
          {currentUser ? (
            <div className="flex min-w-0 items-center gap-3 border-l border-border pl-4 @max-[22rem]:gap-2 @max-[22rem]:pl-2">
              <span className="shrink-0" title={currentUser.name}>
                <Avatar name={currentUser.name} avatar={currentUser.avatar} className="h-8 w-8 text-sm" />
              </span>
              <span className="min-w-18 truncate text-sm font-medium @max-[27rem]:hidden" title={currentUser.name}>
                {currentUser.name}
              </span>
              <Button variant="ghost" size="sm" aria-label="Sign out" onClick={signOut}>
                <LogOut className="h-5 w-5" aria-hidden="true" />
              </Button>
            </div>
          ) : null}
        </div>
      </div>
    </header>
  );
}

/** The first stop of the Tab order: moves the focus past the sidebar and the top bar. */
function SkipLink({ target }: { target: RefObject<HTMLElement | null> }) {
  return (
    <a
      href="#main-content"
      onClick={(e) => {
        // The address is the router's: the link only moves the focus.
        e.preventDefault();
        target.current?.focus();
      }}
      className={cn(
        "sr-only focus:not-sr-only focus:fixed focus:top-3 focus:left-3 focus:z-50 focus:rounded-md focus:border",
        "focus:border-border focus:bg-surface focus:px-4 focus:py-2 focus:font-medium focus:text-foreground focus:shadow-lg",
      )}
    >
      Skip to content
    </a>
  );
}

export function AppLayout() {
  const { currentUser } = useApp();
  const { pathname, key: entry } = useLocation();
  const navigation = useNavigationType();
  const allowed = canOpenPath(currentUser, pathname);
  // Only the main area scrolls, and it stays mounted between screens: a new screen starts at
  // its top. A change of the query alone (a Settings section) leaves the position to the screen.
  const main = useRef<HTMLElement>(null);
  useLayoutEffect(() => {
    const el = main.current;
    if (!el) return;
    el.scrollTop = 0;
    el.scrollLeft = 0;
  }, [pathname]);
  // A screen opened by a control of the one before it (which went with it, as after a sale or a
  // new repair) gets the focus on its heading once it is drawn. The first screen after signing in
  // leaves the focus at the top of the page, where the skip link is the first stop.
  // Back from a print view (which shows without this frame) draws the screen anew: the focus goes
  // to the control that opened the view, as the screen last had it.
  const opened = useRef(false);
  useEffect(() => {
    const el = main.current;
    if (!opened.current) {
      opened.current = true;
      const opener = navigation === "POP" ? lastFocusedControl(entry) : null;
      return el && opener ? landFocus(el, opener) : undefined;
    }
    return el ? landFocus(el, "h1") : undefined;
    // The history entry changes with the path; a screen's own query changes land nothing.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [pathname]);
  useEffect(() => {
    const el = main.current;
    if (!el) return;
    const note = (e: FocusEvent) => noteFocusedControl(entry, e.target as Element);
    el.addEventListener("focusin", note);
    return () => el.removeEventListener("focusin", note);
  }, [entry]);
  return (
    <div className="app-shell flex h-full overflow-hidden">
      <SkipLink target={main} />
      <Sidebar />
      <div className="app-content flex min-w-0 flex-1 flex-col">
        <UpdateBanner />
        <TopBar />
        <main
          ref={main}
          id="main-content"
          tabIndex={-1}
          className="app-main relative flex-1 overflow-y-auto p-6 outline-none max-md:p-4"
        >
          {allowed ? (
            <ScreenBoundary>
              <Suspense fallback={<MainLoading />}>
                <Outlet />
              </Suspense>
            </ScreenBoundary>
          ) : (
            <NoAccess />
          )}
        </main>
      </div>
    </div>
  );
}
