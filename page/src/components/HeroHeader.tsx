export default function HeroHeader() {
  return (
    <div data-testid="hero-header" className="h-[224px] w-full bg-hero bg-cover bg-left-top bg-no-repeat">
      <div data-testid="logo" className="mx-auto h-[112px] w-[256px] bg-logo bg-contain bg-left-top bg-no-repeat" />
    </div>
  );
}
