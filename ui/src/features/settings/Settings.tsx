// The Settings screen: one card per configurable area, each under an anchor that other screens
// link to with /settings?section=<anchor>.
import { useEffect, useRef } from "react";
import { useSearchParams } from "react-router-dom";
import { PageHeader } from "../../components/ui";
import { UpdatesCard } from "../updates/UpdatesCard";
import { AppearanceCard } from "./AppearanceCard";
import { ShopDetailsCard } from "./ShopDetailsCard";
import { StaffCard } from "../staff/StaffCard";
import { BackupsCard } from "../backups/BackupsCard";
import { CardPaymentsCard } from "./CardPaymentsCard";
import { ItemTypesCard } from "../customers/ItemTypesCard";
import { ImportCard } from "./ImportCard";
import { JobTemplatesCard } from "./JobTemplatesCard";
import { NotificationsCard } from "./NotificationsCard";
import { SignatureTermsCard } from "./SignatureTermsCard";

/** Delay before scrolling to a section, so the cards have rendered. */
const SECTION_SCROLL_DELAY_MS = 80;
/** How long the section is kept in place while the cards above it finish loading. */
const SECTION_SETTLE_MS = 2000;
/** What the person does to scroll for themselves, which ends the keeping in place. */
const TAKING_OVER = ["wheel", "touchstart", "keydown", "mousedown"] as const;

export function Settings() {
  const [params] = useSearchParams();
  const section = params.get("section");
  const page = useRef<HTMLDivElement>(null);

  useEffect(() => {
    if (!section) return;
    const align = (behavior: ScrollBehavior) => document.getElementById(section)?.scrollIntoView({ behavior, block: "start" });
    let scrolled = false;
    const timer = setTimeout(() => {
      scrolled = true;
      align("smooth");
    }, SECTION_SCROLL_DELAY_MS);
    // Cards above the section that come in later (each loads its own records) would push it
    // down: until they settle, or the person scrolls, the section is put back at the top.
    const observer = typeof ResizeObserver === "undefined" ? null : new ResizeObserver(() => scrolled && align("auto"));
    if (page.current) observer?.observe(page.current);
    const stop = () => {
      observer?.disconnect();
      for (const t of TAKING_OVER) window.removeEventListener(t, stop);
    };
    for (const t of TAKING_OVER) window.addEventListener(t, stop, { passive: true });
    const settle = setTimeout(stop, SECTION_SETTLE_MS);
    return () => {
      clearTimeout(timer);
      clearTimeout(settle);
      stop();
    };
  }, [section, params]);

  return (
    <div ref={page} className="mx-auto max-w-3xl">
      <PageHeader title="Settings" />
      <div id="updates" className="scroll-mt-24">
        <UpdatesCard />
      </div>
      <ShopDetailsCard />
      <div id="appearance" className="scroll-mt-24">
        <AppearanceCard />
      </div>
      <StaffCard />
      <ImportCard />
      <NotificationsCard />
      <SignatureTermsCard />
      <CardPaymentsCard />
      <div id="item-types" className="scroll-mt-24">
        <ItemTypesCard />
      </div>
      <div id="templates" className="scroll-mt-24">
        <JobTemplatesCard />
      </div>
      <BackupsCard />
    </div>
  );
}
