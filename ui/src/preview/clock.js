// Every sample time counts back from the moment the page loaded.
export const pageTime = Date.now();

export const hoursAgo = (hours) => pageTime - Math.round(hours * 3_600_000);
export const minutesAgo = (minutes) => pageTime - Math.round(minutes * 60_000);
export const secondsAgo = (hours) => Math.floor(hoursAgo(hours) / 1000);
