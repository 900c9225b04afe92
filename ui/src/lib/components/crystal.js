import small from '../../assets/crystal/small.png';
import medium from '../../assets/crystal/medium.png';
import large from '../../assets/crystal/large.png';
import cluster from '../../assets/crystal/cluster.png';

// Stage 0 is the cluster shown faint; 1 to 3 the buds; 4 the cluster.
export const crystalPictures = Object.freeze([cluster, small, medium, large, cluster]);

// The stage that a set of growth values (0 to 1 each) reaches: the largest decides.
export function stageOfScales(scales) {
  const m = Math.max(...scales.map(Number).filter(Number.isFinite), -Infinity);
  if (!(m > 0)) return 0;
  if (m < 0.45) return 1;
  if (m < 0.7) return 2;
  if (m < 1) return 3;
  return 4;
}
