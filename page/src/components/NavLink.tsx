import NavIcon from './NavIcon';

interface NavLinkProps {
  navText: string;
  navLink: string;
  navIcon?: string;
}

// The shell opens "_blank" web links in the system browser; the page never navigates away.
export default function NavLink({ navText, navLink, navIcon }: NavLinkProps) {
  return (
    <a
      href={navLink}
      target="_blank"
      className="ml-5 inline-flex items-center rounded px-5 py-2 font-barlow text-[13px] font-thin uppercase text-white transition-colors duration-150 ease-in-out hover:bg-[#bda68c]"
    >
      {navText}
      {navIcon && <NavIcon svgPath={navIcon} />}
    </a>
  );
}
