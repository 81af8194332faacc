// The Settings screen's signature-terms card: the drop-off and collection texts a customer reads
// and signs on a repair. Until the core has answered with the terms (its built-in ones while the
// owner has saved none) the card draws nothing; saving is for owners, and a refusal shows as a
// notice with the core's text.
import { useState } from "react";
import { Check } from "lucide-react";
import { Field } from "../../components/Field";
import { Button, Card, CardContent, CardHeader, CardTitle, Textarea } from "../../components/ui";
import { api } from "../../lib/api";
import type { SignatureTerms } from "../../lib/records";
import { useAction } from "../../lib/useAction";
import { useLoad } from "../../lib/useLoad";

export function SignatureTermsCard() {
  const loaded = useLoad(() => api.getSignatureTerms(), [], "silent");
  if (!loaded.data) return null;
  return <TermsForm initial={loaded.data} />;
}

function TermsForm({ initial }: { initial: SignatureTerms }) {
  const [terms, setTerms] = useState<SignatureTerms>(initial);
  const { busy: saving, run } = useAction();
  const [saved, setSaved] = useState(false);

  const change = (next: Partial<SignatureTerms>) => {
    setTerms((t) => ({ ...t, ...next }));
    setSaved(false);
  };

  const save = () =>
    run(async () => {
      await api.saveSignatureTerms(terms);
      setSaved(true);
    });

  return (
    <Card id="signatures" className="mb-6 scroll-mt-24">
      <CardHeader>
        <CardTitle>Signature terms</CardTitle>
      </CardHeader>
      <CardContent className="flex flex-col gap-4">
        <p className="text-sm text-muted-foreground">
          Shown to the customer when they sign on a repair. Use <code className="font-mono text-foreground">{"{shop}"}</code> for
          your business name.
        </p>
        <Field label="Drop-off (intake) terms">
          <Textarea rows={4} value={terms.intake} onChange={(e) => change({ intake: e.target.value })} />
        </Field>
        <Field label="Collection (pickup) terms">
          <Textarea rows={3} value={terms.pickup} onChange={(e) => change({ pickup: e.target.value })} />
        </Field>
        <div>
          <Button disabled={saving} onClick={() => void save()}>
            {saved ? (
              <>
                <Check className="h-4 w-4" aria-hidden="true" />
                Saved
              </>
            ) : (
              "Save terms"
            )}
          </Button>
        </div>
      </CardContent>
    </Card>
  );
}
