// A drawing imported with "?png" is the address of its PNG rendering (see brand/plugin.ts).
declare module "*.svg?png" {
  const url: string;
  export default url;
}
