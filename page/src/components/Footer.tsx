import { siteUrl } from '../deployment';

export const privacyPolicyAddress = `${siteUrl}/polityka-prywatnosci/`;

export default function Footer() {
  return (
    <footer data-testid="footer" className="absolute bottom-0 left-0 w-full">
      <div className="flex h-[45px] flex-row items-center justify-between px-8 font-barlow text-xs font-extralight text-[#BDA68C]">
        <div className="w-[200px] whitespace-nowrap text-center">Copyright © 2024 MORVANE</div>
        <div className="w-[200px] text-right">
          <a href={privacyPolicyAddress} target="_blank" rel="noopener noreferrer">
            Polityka Prywatności
          </a>
        </div>
      </div>
    </footer>
  );
}
