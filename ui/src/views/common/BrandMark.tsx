// The word mark: "VE", the brand comma, "XA", with an optional mono suffix ("/home", "/flow").
export interface BrandMarkProps {
  suffix?: string;
  /** Font size of the letters in px. */
  size?: number;
}

export function BrandMark({ suffix, size = 18 }: BrandMarkProps) {
  return (
    <span className="brand-mark">
      <span className="brand-mark-word" role="img" aria-label="VEXA" style={{ fontSize: size }}>
        VE
        <span className="vexa-comma" aria-hidden="true" />
        XA
      </span>
      {suffix && <span className="brand-mark-suffix">{suffix}</span>}
    </span>
  );
}
