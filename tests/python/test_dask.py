#!/usr/bin/env python3
"""magmarin over a partitioned DataFrame with Dask equals the single-process call, row for row:
on the threaded scheduler (calls side by side in one process, the GIL released while each
calculates) and on a local cluster of two worker processes (dask.distributed).

A partition that named its samples by its own row numbers, a context shared between threads, or a
result that depended on which rows a call saw would each make the tables differ.

Usage: test_dask.py (with the module on PYTHONPATH)
Exit status 77 (skipped) when pandas, Dask or the module cannot be imported.
"""
import sys
import unittest

try:
    import dask
    import dask.dataframe as dd
    import pandas as pd
    import magmarin
except ImportError as e:
    print(f"{e}: test skipped (python3-dask, python3-pandas, and the module on PYTHONPATH)")
    sys.exit(77)

try:
    from dask.distributed import Client, LocalCluster
except ImportError:
    LocalCluster = None


def basalts(n):
    """n melts between a primitive and an evolved basalt, without a Sample column."""
    rows = []
    for i in range(n):
        x = i / (n - 1)
        rows.append({"SiO2": 48.5 + 4 * x, "TiO2": 0.8 + 1.2 * x, "Al2O3": 14.5 + 2 * x, "FeOt": 10.5 - 1.5 * x,
                     "MnO": 0.17, "MgO": 12.0 - 7 * x, "CaO": 11.8 - 2.5 * x, "Na2O": 2.0 + 1.2 * x,
                     "K2O": 0.1 + 0.5 * x, "H2O": 0.2 + 1.5 * x})
    return pd.DataFrame(rows)


def olivine_liquidus(partition):
    return magmarin.liquidus(partition, p_kbar=1, minerals="Olivine", jobs=1)


def descent(partition):
    """The liquid line of descent of every melt of the partition, one run per row."""
    return magmarin.lld(partition.drop(columns="H2O"), stop_frac=4, output_frac=2, step=0.05, jobs=1)


class DaskEqualsOneProcess(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.melts = basalts(24)
        cls.single = olivine_liquidus(cls.melts)
        cls.frame = dd.from_pandas(cls.melts, npartitions=4)

    def check(self, result, single=None):
        single = self.single if single is None else single
        result = result.reset_index(drop=True)
        self.assertEqual(len(result), len(single))
        self.assertEqual(result["Sample"].iloc[-1], "Sample_24")
        pd.testing.assert_frame_equal(result, single, check_exact=True)

    def test_threads(self):
        meta = self.single.iloc[:0]
        with dask.config.set(scheduler="threads", num_workers=4):
            self.check(self.frame.map_partitions(olivine_liquidus, meta=meta).compute())

    @unittest.skipIf(LocalCluster is None, "dask.distributed is not installed (python3-distributed)")
    def test_local_cluster(self):
        meta = self.single.iloc[:0]
        with LocalCluster(n_workers=2, threads_per_worker=1, processes=True, dashboard_address=None,
                          host="127.0.0.1") as cluster, Client(cluster) as client:
            self.check(client.compute(self.frame.map_partitions(olivine_liquidus, meta=meta)).result())
            single = descent(self.melts).reset_index(drop=True)
            for column in single.columns:  # Dask's meta wants one dtype per column
                if single[column].dtype == object:
                    single[column] = single[column].astype(str)
            lld = self.frame.map_partitions(descent, meta=single.iloc[:0])
            result = client.compute(lld).result()
            for column in result.columns:
                if result[column].dtype == object:
                    result[column] = result[column].astype(str)
            self.check(result, single)


if __name__ == "__main__":
    unittest.main(verbosity=2)
