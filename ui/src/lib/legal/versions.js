// The versions of the two legal texts; the player has accepted the terms when the
// stored `accepted_terms` equals their joined form.
export const userAgreementVersion = '2026-10-25';
export const privacyVersion = '2026-10-25';
export const termsVersion = userAgreementVersion + '/' + privacyVersion;
