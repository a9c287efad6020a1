import NavLink from './NavLink';
import NavSeparator from './NavSeparator';
import { forumUrl, siteUrl } from '../deployment';
import bookIcon from '../assets/nav-book.svg';
import discordIcon from '../assets/nav-discord.svg';
import forumIcon from '../assets/nav-forum.svg';

export const wikiAddress = `${siteUrl}/wiki/wiki-glowna/`;
// The shard's "Discord" link leads to the web site's home page.
export const discordAddress = siteUrl;
export const forumAddress = `${forumUrl}/index.php`;

export default function NavBar() {
  return (
    <nav className="flex flex-row items-center justify-center px-48 py-0">
      <NavLink navText="Wiki" navLink={wikiAddress} navIcon={bookIcon} />
      <NavSeparator />
      <NavLink navText="Discord" navLink={discordAddress} navIcon={discordIcon} />
      <NavSeparator />
      <NavLink navText="Forum" navLink={forumAddress} navIcon={forumIcon} />
    </nav>
  );
}
