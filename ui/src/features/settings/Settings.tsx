// The Settings screen: one card per configurable area, each under an anchor that other screens
// link to with /settings?section=<anchor>.
import { useEffect } from "react";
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

/** Delay before scrolling to a section, so the cards have rendered. */
const SECTION_SCROLL_DELAY_MS = 80;

export function Settings() {
  const [params] = useSearchParams();
  const section = params.get("section");

  useEffect(() => {
    if (!section) return;
    const timer = setTimeout(() => {
      document.getElementById(section)?.scrollIntoView({ behavior: "smooth", block: "start" });
    }, SECTION_SCROLL_DELAY_MS);
    return () => clearTimeout(timer);
  }, [section, params]);

  return (
    <div className="mx-auto max-w-3xl">
      <PageHeader title="Settings" />
      <div id="updates" className="scroll-mt-24">
        <UpdatesCard />
      </div>
      <ShopDetailsCard />
      <div id="appearance" className="scroll-mt-24">
        <AppearanceCard />
      </div>
      <StaffCard />
      <CardPaymentsCard />
      <ImportCard />
      <NotificationsCard />
      {/* The signature-terms card comes here, before the item types. */}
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
