// The Settings screen's staff card: the list of employees for everyone who reaches Settings;
// adding for everyone (the core refuses non-owners); photos, passwords, unlocking, roles,
// permissions, enabling and deleting for an owner.
import { Plus } from "lucide-react";
import { useApp } from "../../app/appContext";
import { api } from "../../lib/api";
import { useLoad } from "../../lib/useLoad";
import { Button, Card, CardContent, CardHeader, CardTitle } from "../../components/ui";
import { AddEmployeeForm } from "./AddEmployeeForm";
import { PhotoFileInput, usePhotoChooser } from "./EmployeePhoto";
import { StaffList } from "./StaffList";
import { useNewEmployee } from "./useNewEmployee";

export { newEmployeeInput, permissionAllowed, togglePermission } from "./staffRules";

export function StaffCard() {
  const { currentUser } = useApp();
  const isOwner = currentUser?.role === "owner";
  // A failed load keeps the list as it was, without a notice.
  const staffList = useLoad(() => api.listEmployees(), [], "silent");
  const staff = Array.isArray(staffList.data) ? staffList.data : [];
  const reload = staffList.reload;
  const draft = useNewEmployee(reload);
  const photo = usePhotoChooser(reload);

  return (
    <Card id="staff" className="mb-6 scroll-mt-24">
      <CardHeader className="flex items-center justify-between gap-3">
        <CardTitle>Staff</CardTitle>
        <Button variant="secondary" size="sm" aria-expanded={draft.open} onClick={draft.toggle}>
          <Plus className="size-4" aria-hidden /> Add
        </Button>
      </CardHeader>
      <CardContent className="@container space-y-3">
        <PhotoFileInput chooser={photo} />
        <p className="text-sm text-muted-foreground">
          Click a person's photo to change it — JPG or PNG, up to 1{"\u00a0"}MB.
        </p>
        {draft.open && <AddEmployeeForm draft={draft} />}
        <StaffList
          staff={staff}
          isOwner={isOwner}
          currentUserId={currentUser?.id}
          pickPhoto={photo.pick}
          reload={reload}
        />
      </CardContent>
    </Card>
  );
}
