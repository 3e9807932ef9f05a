// Whether the command line and agents (through the MCP server) may start and
// stop doors; on until turned off on the settings page. Reading doors and
// logs from outside stays open either way.
import { rememberedFlag } from "./rememberedFlag";

export const outsideControl = rememberedFlag("vexa-home:outside-control", true);
