// It never gives up its width to the links of an over-full row.
export default function NavSeparator() {
  return <span data-testid="nav-separator" className="mx-3 h-5 w-px shrink-0 bg-[#544232]" />;
}
