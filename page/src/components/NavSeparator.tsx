export default function NavSeparator() {
  return <span data-testid="nav-separator" className="mx-3 h-5 w-px bg-[#544232]" />;
}
