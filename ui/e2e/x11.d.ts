declare module "x11";
