// Contact links of a customer: call and text go to the phone's digits and plus signs alone.

/** The phone with every character other than a digit or "+" removed. */
export function dialable(phone: string): string {
  return phone.replace(/[^0-9+]/g, "");
}

export function callLink(phone: string): string {
  return `tel:${dialable(phone)}`;
}

export function textLink(phone: string): string {
  return `sms:${dialable(phone)}`;
}

export function emailLink(email: string): string {
  return `mailto:${email}`;
}
